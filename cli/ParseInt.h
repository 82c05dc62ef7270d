#pragma once

#include "platform/runtime/CString.h"

// Reads a decimal integer as the form's exchange does: blanks around it, one sign; 64 bits, with
// the units GNU tools take where nScale is not 1: K, M, G, T, P, E (either case) or KiB, MiB, ...
// for powers of 1,024, KB, MB, ... for powers of 1,000. pbTooLarge tells a number that does not fit.
bool ParseInt(const CString& strText, long long nScale, long long& nValue, bool* pbTooLarge = nullptr);
