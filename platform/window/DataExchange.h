#pragma once

#include "platform/runtime/CString.h"
#include "platform/window/CDataExchange.h"
#include "platform/window/WindowTypes.h"

// The exchange routines of DoDataExchange. Refusals are shown with MB_ICONEXCLAMATION after the
// field has been focused, then the exchange ends (CDataExchange::Fail).

// The control's text and the member.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);

// Saving: blanks around, one sign, decimal digits within 32 bits; anything else (empty text
// included) is refused with AFX_IDP_PARSE_INT and the member is left as it was. Loading: "%d".
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);

// Saving: 1 when checked, 0 when not. Loading: checked for non-zero.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);

// Saving: a value outside minVal to maxVal is refused with AFX_IDP_PARSE_INT_RANGE naming both;
// the member keeps the refused value. Follows the DDX_Text of the same control.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
