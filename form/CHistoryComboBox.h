#pragma once

#include "platform/window/CWnd.h"
#include "platform/window/WindowTypes.h"

// The output name box's list of recent names: the newest on top, no two equal when case is
// ignored. Put on combo box 1033 with Attach for a call, taken off with Detach.
class CHistoryComboBox : public CWnd {
 public:
  // Moves or inserts lpszName at the top, keeping fewer than nMaxCount entries; the edit text is
  // left alone. Returns 0, or CB_ERR when the insertion failed.
  int AddToHistory(LPCTSTR lpszName, int nMaxCount);
};
