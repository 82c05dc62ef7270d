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
    constexpr struct {
      char chUnit;
      int nShift;
    } kUnits[] = {{'K', 10}, {'M', 20}, {'G', 30}, {'T', 40}};
    nScale = 1;
    for (const auto& unit : kUnits) {
      if (*pEnd != unit.chUnit && *pEnd != unit.chUnit - 'A' + 'a') continue;
      nScale = 1LL << unit.nShift;
      ++pEnd;
      break;
    }
    if (__builtin_mul_overflow(nValue, nScale, &nValue)) bTooLarge = true;
  }
  while (*pEnd == ' ' || *pEnd == '\t') ++pEnd;
  if (*pEnd != '\0') return false;
  if (pbTooLarge) *pbTooLarge = bTooLarge;
  return !bTooLarge;
}
