#pragma once

#include "platform/messages/CMessageSink.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// Message boxes of the window program: QMessageBox with the application's name as title.
class QtMessageSink : public CMessageSink {
 public:
  int Show(UINT nIDPrompt, UINT nType, const CString& strText) override;
};
