#pragma once

#include "platform/CString.h"
#include "platform/WinTypes.h"

// The text of string nID, or an empty text when the table has none.
CString AfxLoadString(UINT nID);
