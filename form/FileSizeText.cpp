#include "form/FileSizeText.h"

#include <climits>

#include "platform/runtime/RunTimeText.h"

namespace {

// crt::atol saturates at the 32-bit limits, so the value always fits.
int SizeOfText(const CString& strFieldText) { return static_cast<int>(crt::atol(strFieldText.c_str())); }

CString DecimalText(int nValue) {
  char szValue[12];
  crt::wsprintfA(szValue, "%d", nValue);
  return szValue;
}

}  // namespace

CString FormatThousands(int nValue) {
  const CString strPlain = DecimalText(nValue);
  const int nLength = crt::lstrlenA(strPlain.c_str());
  CString strGrouped;
  for (int i = 0; i < nLength; ++i) {
    if (!strGrouped.empty() && (nLength - i) % 3 == 0) strGrouped += ',';
    strGrouped += strPlain[i];
  }
  return strGrouped;
}

CString FileSizeReadout(const CString& strFieldText) {
  const int nSize = SizeOfText(strFieldText);
  const int nKB = nSize / 1024;
  const int nMB = nKB / 1024;
  if (nKB <= 0) return {};
  CString strReadout = "(";
  strReadout += FormatThousands(nKB);
  strReadout += "KB";
  if (nMB > 0) {
    strReadout += " , ";
    strReadout += FormatThousands(nMB);
    strReadout += "MB";
  }
  strReadout += ")";
  return strReadout;
}

CString SteppedFileSizeText(const CString& strFieldText, int iDelta) {
  int nSize = SizeOfText(strFieldText);
  if (iDelta > 0 && nSize > 0) --nSize;
  if (iDelta < 0 && nSize < INT_MAX) ++nSize;
  return DecimalText(nSize);
}
