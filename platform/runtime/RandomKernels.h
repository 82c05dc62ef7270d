#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/runtime/WinTypes.h"

// The byte stream's bulk work: eight xoshiro256** lanes stepped together, one round being the
// eight lanes' next words, lane 0 first, each word's bytes from the lowest up. Every variant must
// give the same bytes; they differ only in the instructions they use.
struct RandomKernels {
  struct Lanes {
    static constexpr int kLanes = 8;
    static constexpr std::size_t kRoundBytes = kLanes * 8;

    alignas(64) std::uint64_t s[4][kLanes];  // s[k][j]: word k of lane j
  };

  // Writes the next nRounds rounds to p.
  void (*fillRounds)(Lanes& lanes, BYTE* p, std::size_t nRounds);
  // Draws whole rounds while at least one round's bytes fit before pEnd and fewer than nMost have
  // been drawn, keeping only the text bytes; adds the rounds drawn to nRounds and returns where the
  // kept bytes end.
  BYTE* (*fillTextRounds)(Lanes& lanes, BYTE* p, BYTE* pEnd, std::uint64_t nMost, std::uint64_t& nRounds);
};

// Whether a candidate byte is kept by text-only content: 0x20..0x7E or 0xA1..0xDF.
constexpr bool IsTextByte(BYTE c) { return static_cast<BYTE>(c - 0x20) < 0x5F || static_cast<BYTE>(c - 0xA1) < 0x3F; }

// Lane 0 takes the given state, and each further lane starts 2^128 steps after the one before,
// so that the lanes' sequences never overlap.
void SeedLanes(RandomKernels::Lanes& lanes, const std::uint64_t (&first)[4]);

// The levels of vector code, from the widest; each is null where this processor or build lacks it.
const RandomKernels* Avx512RandomKernels();  // AVX-512 F, BW and VBMI2
const RandomKernels* Avx2RandomKernels();
const RandomKernels* Ssse3RandomKernels();
const RandomKernels& PortableRandomKernels();
