#pragma once

#include "platform/runtime/CString.h"

// The texts beside and inside the size field, computed from the field's text alone: the size in
// kilobytes and megabytes, and the field's text after one step of its spin.

// nValue in decimal with a comma before every group of three digits from the right: 1234567
// gives "1,234,567". Only ever given values of at least 1.
CString FormatThousands(int nValue);

// "(1KB)" or "(1,024KB , 1MB)" for the size the text holds; empty below 1,024 bytes, for negative
// sizes and for text without a number.
CString FileSizeReadout(const CString& strFieldText);

// The field's text after the spin proposed iDelta: a positive proposal is one byte smaller (not
// below 0), a negative one one byte larger (not above 2,147,483,647), 0 leaves the size. Always
// plain decimal, so a step also tidies what was typed.
CString SteppedFileSizeText(const CString& strFieldText, int iDelta);
