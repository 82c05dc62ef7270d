#pragma once

#include <array>
#include <cstdint>

// Shuffle indices for keeping the text bytes of a 16-byte register with pshufb: for each pattern
// of kept bytes among eight, the indices of the kept ones, in order, counted from nBase (0 for the
// low half of the register, 8 for its high half).
constexpr std::array<std::uint64_t, 256> MakeCompactionTable(int nBase) {
  std::array<std::uint64_t, 256> table{};
  for (int mask = 0; mask < 256; ++mask) {
    int nKept = 0;
    for (int i = 0; i < 8; ++i)
      if (mask >> i & 1) table[mask] |= static_cast<std::uint64_t>(nBase + i) << (8 * nKept++);
  }
  return table;
}

alignas(64) inline constexpr std::array<std::uint64_t, 256> kCompactLow = MakeCompactionTable(0);
alignas(64) inline constexpr std::array<std::uint64_t, 256> kCompactHigh = MakeCompactionTable(8);
