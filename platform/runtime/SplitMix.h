#pragma once

#include <cstdint>

// SplitMix64's increment and finaliser: every keyed draw of a set's layout, a content's pages and
// a sparse file's holes is built on these, so changing either changes what every seed makes.
namespace splitmix {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15;

constexpr std::uint64_t Mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

// A number below nRange from a uniform 64-bit one, without a division.
constexpr std::uint64_t Below(std::uint64_t nRandom, std::uint64_t nRange) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(nRandom) * nRange) >> 64);
}

}  // namespace splitmix
