#include "platform/help/WinHelpContent.h"

#include "lang/Translate.h"
#include "platform/help/CHelpFile.h"

CString HelpFileOfPath(LPCTSTR lpszHelp) {
  const CString strHelp = lpszHelp ? lpszHelp : "";
  // A window name holds no "/": a ">" that a folder's name holds does not start one.
  const std::size_t nWindow = strHelp.rfind('>');
  if (nWindow == CString::npos || strHelp.find('/', nWindow) != CString::npos) return strHelp;
  return strHelp.substr(0, nWindow);
}

HelpContent PopupHelpContent(LPCTSTR lpszHelp, const UINT* pIdPairs, UINT nIDControl) {
  const UINT nContext = pIdPairs ? CHelpFile::ContextOfControl(pIdPairs, nIDControl) : 0;
  if (nContext == 0) return {FALSE, {}, Tr("この項目には説明がありません。")};
  const CString strFile = HelpFileOfPath(lpszHelp);
  CHelpFile help;
  if (!help.Load(strFile)) return {FALSE, {}, help.GetError()};
  const CHelpFile::Topic* pTopic = help.FindTopic(nContext);
  if (!pTopic) return {FALSE, {}, CHelpFile::MissingTopicMessage(strFile, nContext)};
  return {TRUE, pTopic->strTitle, pTopic->strText};
}
