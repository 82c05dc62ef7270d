#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

// How well a stream of bytes compresses and deduplicates, measured by the compressors themselves:
// zstd -3, lz4 -1 and gzip -6 over the whole stream, zstd -3 of each 4 KiB page alone, and the
// distinct aligned blocks of a unit (a 128-bit hash of each). Bytes come in pieces that are whole
// pages and units, but for the last. Without bCompress only the blocks are counted.
class CContentMeter {
 public:
  struct Ratios {
    double zstd = 0;
    double lz4 = 0;
    double gzip = 0;
    double zstdPages = 0;  // the sum of the pages over the sum of their compressed sizes
    std::uint64_t nBlocks = 0;
    std::uint64_t nDistinct = 0;
  };

  explicit CContentMeter(std::size_t nUnit, bool bCompress = true);
  ~CContentMeter();
  CContentMeter(const CContentMeter&) = delete;
  CContentMeter& operator=(const CContentMeter&) = delete;

  void Add(const void* p, std::size_t nCount);
  Ratios Finish();

 private:
  struct Compressors;
  std::unique_ptr<Compressors> m_pCompressors;
  std::size_t m_nUnit;
  std::uint64_t m_nBytes = 0;
  std::uint64_t m_nPagesCompressed = 0;
  std::uint64_t m_nPageBytes = 0;
  std::uint64_t m_nBlocks = 0;
  std::set<std::pair<std::uint64_t, std::uint64_t>> m_blocks;
};
