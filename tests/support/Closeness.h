#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How a stretch of bytes compresses, by the compressors themselves: zstd -1, -3 and -19, xz -6,
// gzip -6 and lz4 -1, each over the whole and over each 4 KiB block alone (the mean of the blocks'
// ratios), and the blocks' zstd -3 ratios one by one, for the Kolmogorov-Smirnov distance.
struct CompressionFigures {
  static constexpr std::size_t kCompressors = 6;
  static const char* const kNames[kCompressors];
  double whole[kCompressors] = {};
  double blockMean[kCompressors] = {};
  std::vector<double> blockZstd;
};

// bStrong: also the slow ones (zstd -19, xz -6); without, their figures stay 0.
CompressionFigures Compress(const unsigned char* p, std::size_t nCount, bool bStrong = true);
// The largest distance between the two samples' empirical distributions.
double KolmogorovSmirnov(std::vector<double> a, std::vector<double> b);
