#include "platform/CException.h"

#include "platform/AfxMessageBox.h"

int CException::ReportError(UINT nType, UINT nMessageID) const {
  const CString strText = GetErrorMessage();
  if (strText.empty() && nMessageID != 0) return AfxMessageBox(nMessageID, nType);
  return AfxMessageBox(strText, nType);
}
