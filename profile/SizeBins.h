#pragma once

#include <bit>
#include <cstdint>

// The bins of a size histogram: 0 for empty files, then each power of two cut into four equal
// parts, [2^w (4 + j) / 4, 2^w (5 + j) / 4) for j = 0..3 (below 4 bytes some are empty). Exact in
// integers, and fine enough that sizes drawn evenly inside a bin keep its shape.
namespace SizeBins {

constexpr int kBins = 1 + 64 * 4;

constexpr int BinOf(std::uint64_t nSize) {
  if (nSize == 0) return 0;
  const int w = 63 - std::countl_zero(nSize);
  const int j = static_cast<int>((w >= 2 ? nSize >> (w - 2) : nSize << (2 - w)) & 3);
  return 1 + 4 * w + j;
}

// The smallest size of the bin (sizes below 4 rounded up to whole bytes).
constexpr std::uint64_t Low(int nBin) {
  if (nBin == 0) return 0;
  const int w = (nBin - 1) / 4;
  const std::uint64_t q = static_cast<std::uint64_t>(4 + (nBin - 1) % 4);
  return w >= 2 ? q << (w - 2) : (q + (1u << (2 - w)) - 1) >> (2 - w);
}

// One past the largest size of the bin; 0 stands for 2^64.
constexpr std::uint64_t End(int nBin) { return nBin == kBins - 1 ? 0 : nBin == 0 ? 1 : Low(nBin + 1); }

}  // namespace SizeBins
