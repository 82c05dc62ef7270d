#include "cli/ReportText.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "cli/CCommandLine.h"
#include "lang/Translate.h"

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

CString Mebibytes(double nBytes) {
  char sz[32];
  std::snprintf(sz, sizeof sz, "%.1f MiB", nBytes / (1024.0 * 1024.0));
  return sz;
}

CString SpeedAndTimeLeft(ULONGLONG nDone, ULONGLONG nTotal, double nSeconds) {
  if (nSeconds <= 0.2 || nDone == 0) return "";
  const double nRate = static_cast<double>(nDone) / nSeconds;
  const long nLeft = static_cast<long>(static_cast<double>(nTotal - nDone) / nRate + 0.5);
  char sz[96];
  std::snprintf(sz, sizeof sz, "%ld:%02ld", nLeft / 60, nLeft % 60);
  return Substituted(Tr("  %s/s  残り %s"), {Mebibytes(nRate), sz});
}
