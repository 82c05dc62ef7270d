#pragma once

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// Base of the exceptions the program reports to the user. Thrown by value, caught by reference.
class CException {
 public:
  virtual ~CException() = default;

  // The user-facing text of the failure.
  virtual CString GetErrorMessage() const = 0;

  // Shows the text through the message sink; nMessageID is shown instead when there is no text.
  int ReportError(UINT nType = MB_OK, UINT nMessageID = 0) const;
};
