/*
 * Turns an exception's text into a message box.
 */
#include "platform/files/CException.h"

#include "platform/messages/AfxMessageBox.h"

int CException::ReportError(UINT nType, UINT nMessageID) const {
  const CString strText = GetErrorMessage();
  // With nMessageID 0, even empty text is shown.
  if (strText.empty() && nMessageID != 0) return AfxMessageBox(nMessageID, nType);
  return AfxMessageBox(strText, nType);
}
