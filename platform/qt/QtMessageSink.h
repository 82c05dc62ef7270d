#pragma once

#include "platform/CMessageSink.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"

// Message boxes of the window program: QMessageBox with the application's name as title.
class QtMessageSink : public CMessageSink {
 public:
  int Show(UINT nIDPrompt, UINT nType, const CString& strText) override;
};
