#pragma once

#include <span>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// IDs the layer itself looks up: the application's title (a text of the program's) and the data
// exchange's two refusals (texts of the layer's own, which a program may replace).
inline constexpr UINT AFX_IDS_APP_TITLE = 0xE000;
inline constexpr UINT AFX_IDP_PARSE_INT = 0xF104;
inline constexpr UINT AFX_IDP_PARSE_INT_RANGE = 0xF105;  // takes the lowest and the highest value, as "%d"

// One string of a string table.
struct StringResource {
  UINT nID;
  LPCTSTR lpszText;
};

// Installs the program's string table, which AfxLoadString searches before the layer's own;
// returns the previous one.
std::span<const StringResource> AfxSetStringTable(std::span<const StringResource> strings);

// The text of string nID, or an empty text when neither table has it.
CString AfxLoadString(UINT nID);
