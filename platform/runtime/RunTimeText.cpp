#include "platform/runtime/RunTimeText.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace crt {

namespace {

// The C locale's white space, independent of the process's locale.
bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r'; }

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

constexpr std::int64_t kLongMax = 2'147'483'647;
constexpr std::int64_t kLongMinMagnitude = kLongMax + 1;

char* WriteDecimal(char* pOut, int nValue) {
  // Digits of the magnitude, computed in 64 bits so that the most negative int has one too.
  std::int64_t nMagnitude = nValue;
  if (nMagnitude < 0) {
    *pOut++ = '-';
    nMagnitude = -nMagnitude;
  }
  char digits[12];
  int nDigits = 0;
  do {
    digits[nDigits++] = static_cast<char>('0' + nMagnitude % 10);
    nMagnitude /= 10;
  } while (nMagnitude != 0);
  while (nDigits > 0) *pOut++ = digits[--nDigits];
  return pOut;
}

}  // namespace

LONG atol(LPCTSTR lpszText) {
  const char* p = lpszText;
  while (IsBlank(*p)) ++p;
  bool bNegative = false;
  if (*p == '+' || *p == '-') bNegative = *p++ == '-';
  // Once past the range the magnitude stops growing; the remaining digits are still part of
  // the number and are read, but cannot bring it back into range.
  std::int64_t nMagnitude = 0;
  for (; IsDigit(*p); ++p) {
    if (nMagnitude <= kLongMinMagnitude) nMagnitude = nMagnitude * 10 + (*p - '0');
  }
  if (bNegative) return static_cast<LONG>(nMagnitude > kLongMinMagnitude ? -kLongMinMagnitude : -nMagnitude);
  return static_cast<LONG>(nMagnitude > kLongMax ? kLongMax : nMagnitude);
}

int wsprintfA(char* lpOut, LPCTSTR lpszFormat, ...) {
  va_list args;
  va_start(args, lpszFormat);
  char* pOut = lpOut;
  for (const char* p = lpszFormat; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 'd') {
      pOut = WriteDecimal(pOut, va_arg(args, int));
      ++p;
      continue;
    }
    if (p[0] == '%' && p[1] == '%') ++p;
    *pOut++ = *p;
  }
  va_end(args);
  *pOut = '\0';
  return static_cast<int>(pOut - lpOut);
}

int lstrlenA(LPCTSTR lpszText) {
  if (lpszText == nullptr) return 0;
  return static_cast<int>(std::strlen(lpszText));
}

}  // namespace crt
