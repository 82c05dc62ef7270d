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

// Gives the calling thread a generator of its own (nullptr: the process's again), so that runs on
// several threads at once draw without sharing one. The caller owns it; a thread started with
// StartQuietThread draws from the one its starter had.
void SetThreadStream(CRandomStream* pStream);
CRandomStream* ThreadStream();
// The generator rand() draws from on the calling thread.
CRandomStream& CurrentStream();

}  // namespace crt
