#pragma once

#include "platform/runtime/CString.h"

// Reads a decimal integer as the form's exchange does: blanks around it, one sign; 64 bits, with
// the units K, M, G and T (1,024-based, either case) where nScale is not 1. pbTooLarge tells a
// number that does not fit.
bool ParseInt(const CString& strText, long long nScale, long long& nValue, bool* pbTooLarge = nullptr);
