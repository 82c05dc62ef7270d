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

// "812.3 MiB"
CString Mebibytes(double nBytes);

// "  812.3 MiB/s  残り 0:07" for a progress line; nothing before a rate can be told.
CString SpeedAndTimeLeft(ULONGLONG nDone, ULONGLONG nTotal, double nSeconds);

// "0x41 'A'"; a byte that does not print is only its number.
CString DescribeByte(BYTE ch);
