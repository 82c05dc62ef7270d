#pragma once

#include "platform/messages/CMessageSink.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// Installs the sink that receives every message box; returns the previous one.
CMessageSink* AfxSetMessageSink(CMessageSink* pSink);

// Shows string nIDPrompt of the string table. nIDHelp is accepted for the callers' sake; there
// is no help context behind a message box here.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));

// Shows a text that is not in the string table.
int AfxMessageBox(const CString& strText, UINT nType = MB_OK);
