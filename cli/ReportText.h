#pragma once

#include <chrono>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// One line on standard error, after the program's name.
void Say(const CString& strText);

CString Decimal(ULONGLONG n);

double SecondsSince(std::chrono::steady_clock::time_point start);

// "1.25 s, 812.3 MiB/s", or GiB/s from 1 GiB/s on.
CString DescribeTiming(ULONGLONG nBytes, double nSeconds);

// "0x41 'A'"; a byte that does not print is only its number.
CString DescribeByte(BYTE ch);
