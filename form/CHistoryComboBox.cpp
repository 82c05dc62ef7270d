#include "form/CHistoryComboBox.h"

#include "platform/window/WindowMessages.h"

int CHistoryComboBox::AddToHistory(LPCTSTR lpszName, int nMaxCount) {
  const LPARAM lName = reinterpret_cast<LPARAM>(lpszName);
  const LRESULT nFound = SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lName);
  if (nFound != CB_ERR) {
    SendMessage(CB_DELETESTRING, static_cast<WPARAM>(nFound));
  } else {
    const LRESULT nCount = SendMessage(CB_GETCOUNT);
    if (nCount >= nMaxCount - 1) SendMessage(CB_DELETESTRING, static_cast<WPARAM>(nCount - 1));
  }
  return static_cast<int>(SendMessage(CB_INSERTSTRING, 0, lName));
}
