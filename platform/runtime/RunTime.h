#pragma once

#include <cstddef>
#include <ctime>

#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/WinTypes.h"

// The run-time library's time and pseudo-random numbers, ours so that files can be made again.
namespace crt {

inline constexpr int RAND_MAX_VALUE = 0x7FFF;

std::time_t time(std::time_t* pTime);
// A seed for a run that was given none, from the system's random source: runs started at the same
// moment differ. Without that source, the time to the nanosecond and the process.
unsigned int FreshSeed();
void srand(unsigned int nSeed);
int rand();

// Fills p with the low 8 bits of the next n results of rand(), exactly as a loop would.
void RandFill(BYTE* p, std::size_t n);

// Fills p with the next n results' low bytes that lie in 0x20..0x7E or 0xA1..0xDF, dropping the
// others, exactly as a loop of rand() with that filter would.
void RandFillText(BYTE* p, std::size_t n);

// Draws with the given level of vector code (or the best one below it) from here on, unseeded as
// at the start; the bytes are the same at every level. For measuring each level, between runs.
void UseKernels(CRandomStream::Kernels kernels);

// The process's generator, the one srand() seeds and rand() draws from, for a caller to pass to
// what draws random content; UseKernels replaces it. Runs on several threads at once each pass a
// generator of their own instead.
CRandomStream& ProcessStream();

}  // namespace crt
