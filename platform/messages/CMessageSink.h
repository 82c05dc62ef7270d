#pragma once

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// Where message boxes go: a window, a terminal, or a test's script.
class CMessageSink {
 public:
  virtual ~CMessageSink() = default;

  // nIDPrompt is the string-table ID of the text, or 0 for a text of its own (an error report).
  // Returns the button pressed: IDOK, IDYES or IDNO.
  virtual int Show(UINT nIDPrompt, UINT nType, const CString& strText) = 0;
};
