#pragma once

#include "platform/runtime/WinTypes.h"

// The run-time library's conversions between numbers and texts, as the form uses them.
namespace crt {

// Skips leading white space, takes one optional sign, then decimal digits up to the first
// character that is not one; 0 when there are none. The platform's long holds 32 bits, so a
// value beyond that range saturates at -2,147,483,648 or 2,147,483,647 instead of wrapping
// round to some unrelated size.
LONG atol(LPCTSTR lpszText);

// Writes the format into lpOut, each "%d" replaced by the next int argument in plain decimal
// and "%%" by "%"; any other character, a lone "%" included, is copied as it stands. Returns the
// number of characters written, without the closing NUL. lpOut must hold the result: 12
// characters take any int and the NUL.
int wsprintfA(char* lpOut, LPCTSTR lpszFormat, ...);

// The number of characters before the closing NUL; 0 for a null pointer.
int lstrlenA(LPCTSTR lpszText);

}  // namespace crt
