#include "cli/ReportText.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "cli/CCommandLine.h"

void Say(const CString& strText) { std::cerr << CCommandLine::ProgramName() << ": " << strText << std::endl; }

CString Decimal(ULONGLONG n) { return std::to_string(n); }

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

CString DescribeTiming(ULONGLONG nBytes, double nSeconds) {
  const double nRate = nSeconds > 0 ? static_cast<double>(nBytes) / nSeconds : 0;
  char sz[64];
  if (nRate >= 1024.0 * 1024 * 1024) {
    std::snprintf(sz, sizeof sz, "%.2f s, %.2f GiB/s", nSeconds, nRate / (1024.0 * 1024 * 1024));
  } else {
    std::snprintf(sz, sizeof sz, "%.2f s, %.1f MiB/s", nSeconds, nRate / (1024.0 * 1024));
  }
  return sz;
}

CString DescribeByte(BYTE ch) {
  char sz[16];
  if (ch >= 0x20 && ch < 0x7F) {
    std::snprintf(sz, sizeof sz, "0x%02X '%c'", ch, ch);
  } else {
    std::snprintf(sz, sizeof sz, "0x%02X", ch);
  }
  return sz;
}
