#include "platform/messages/AfxMessageBox.h"

#include <cassert>

#include "platform/messages/StringResource.h"

namespace {

CMessageSink* g_pSink = nullptr;

int ShowInSink(UINT nIDPrompt, UINT nType, const CString& strText) {
  assert(g_pSink && "a front end installs its message sink before anything can be shown");
  return g_pSink->Show(nIDPrompt, nType, strText);
}

}  // namespace

CMessageSink* AfxSetMessageSink(CMessageSink* pSink) {
  CMessageSink* pPrevious = g_pSink;
  g_pSink = pSink;
  return pPrevious;
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT /*nIDHelp*/) {
  return ShowInSink(nIDPrompt, nType, AfxLoadString(nIDPrompt));
}

int AfxMessageBox(const CString& strText, UINT nType) { return ShowInSink(0, nType, strText); }
