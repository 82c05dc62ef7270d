#include "cli/ParseInt.h"

#include <cerrno>
#include <cstdlib>

bool ParseInt(const CString& strText, long long nScale, long long& nValue, bool* pbTooLarge) {
  const char* p = strText.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  const char* pDigits = (*p == '+' || *p == '-') ? p + 1 : p;
  if (*pDigits < '0' || *pDigits > '9') return false;
  char* pEnd = nullptr;
  errno = 0;
  nValue = std::strtoll(p, &pEnd, 10);
  bool bTooLarge = errno == ERANGE;
  if (nScale != 1) {
    // As GNU tools read them: K, M, G, T, P, E (either case) and KiB, MiB, ... are powers of
    // 1,024; KB, MB, ... powers of 1,000.
    constexpr char kUnits[] = "KMGTPE";
    nScale = 1;
    for (int nPower = 1; nPower <= 6; ++nPower) {
      const char chUnit = kUnits[nPower - 1];
      if (*pEnd != chUnit && *pEnd != chUnit - 'A' + 'a') continue;
      ++pEnd;
      long long nBase = 1024;
      if (pEnd[0] == 'i' && pEnd[1] == 'B') {
        pEnd += 2;
      } else if (pEnd[0] == 'B') {
        nBase = 1000;
        ++pEnd;
      }
      for (int i = 0; i < nPower; ++i) nScale *= nBase;
      break;
    }
    if (__builtin_mul_overflow(nValue, nScale, &nValue)) bTooLarge = true;
  }
  while (*pEnd == ' ' || *pEnd == '\t') ++pEnd;
  if (*pEnd != '\0') return false;
  if (pbTooLarge) *pbTooLarge = bTooLarge;
  return !bTooLarge;
}
