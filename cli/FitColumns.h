#pragma once

#include "platform/runtime/CString.h"

// The columns a terminal gives the text (UTF-8): 2 for the wide forms of East Asian scripts, 1 for
// half-width katakana and most else, 0 for combining marks. A byte that is no part of a character,
// or a control character, is shown by FitToColumns as one '?'.
int ColumnsOf(const CString& strText);

// A progress line, strPath followed by strRest, within nColumns columns less one (the last one
// left free: a line that reaches it may wrap), nColumns 0 for no limit. The path gives way first,
// its start replaced by "..."; then the line is cut at its end.
CString FitToColumns(const CString& strPath, const CString& strRest, int nColumns);
