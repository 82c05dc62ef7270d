#pragma once

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// What the help viewer shows for a request, apart from its windows.

// A topic to show, or, when bFound is FALSE, the viewer's own words why there is none.
struct HelpContent {
  BOOL bFound = FALSE;
  CString strTitle;
  CString strText;
};

// The file named by a help text: "dir/korvane.hlp>Popup1" names dir/korvane.hlp, to be shown in
// its window Popup1; a text without a window name is the file's name as it stands.
CString HelpFileOfPath(LPCTSTR lpszHelp);

// The pop-up topic of control nIDControl: pIdPairs, pairs of (control ID, context) ended by
// (0, 0), give the context, looked up in the file of lpszHelp.
HelpContent PopupHelpContent(LPCTSTR lpszHelp, const UINT* pIdPairs, UINT nIDControl);
