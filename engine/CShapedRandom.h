#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/COffsetContent.h"
#include "engine/GenerationSettings.h"
#include "engine/ShapedKernels.h"
#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/WinTypes.h"

// Random content that compresses by a chosen ratio and deduplicates by another, as real data
// does, and reaches any offset at once: every byte is a function of the seed, the options and
// its offset. engine/README.md tells the layout and why it reaches the ratios.
class CShapedRandom final : public COffsetContent {
 public:
  // Compression is laid out in cells of this length; a 4 KiB page holds eight of them.
  static constexpr size_t kCellSize = ShapedKernels::kCellSize;
  static constexpr size_t kPageSize = 4096;
  // What a compressor is taken to spend on each copy it finds, besides the literals.
  static constexpr size_t kCopyCost = 4;

  // Whether the settings ask for it: random content with either ratio.
  static bool IsAskedFor(const GenerationSettings& settings);
  // A dedupe unit's content is as distinct as the random bytes it holds: with fewer than these,
  // contents drawn apart come out alike (at --compress-ratio 100 a 512-byte unit holds one byte,
  // 256 contents in all) and the dedupe ratio cannot hold.
  static constexpr size_t kFewestUnitLiterals = 8;
  // Random bytes in each dedupe unit for these settings.
  static size_t LiteralsPerUnit(const GenerationSettings& settings);
  // Whether the dedupe ratio asked for holds: none is asked for, or each unit holds enough
  // random bytes.
  static bool KeepsUnitsDistinct(const GenerationSettings& settings);

  // kernels: the vector code that draws the random bytes; every level gives the same bytes.
  CShapedRandom(const GenerationSettings& settings, unsigned int nSeed,
                CRandomStream::Kernels kernels = CRandomStream::Kernels::Best);

  // Bytes [nOffset, nOffset + nCount) of the content.
  void Read(ULONGLONG nOffset, BYTE* p, size_t nCount) override;

  // What the content is built to, from the layout rather than by compressing it.
  // Random bytes in each 4 KiB page.
  size_t LiteralsPerPage() const;
  double BuiltCompressRatio() const;
  // Dedupe units in a file of that size, and how many of them are distinct; a last unit cut by
  // the file's end is distinct to a deduplicator, whatever content it repeats.
  ULONGLONG UnitCount(ULONGLONG nFileSize) const;
  ULONGLONG DistinctUnits(ULONGLONG nFileSize) const;
  size_t DedupeUnit() const { return m_nUnit; }

 private:
  // Units [0, nUnit) hold this many distinct contents.
  ULONGLONG DistinctBefore(ULONGLONG nUnit) const;
  // The content that unit nUnit carries: a new one, or that of an earlier unit.
  ULONGLONG ContentOf(ULONGLONG nUnit) const;
  // What granule nGranule's bytes are drawn from.
  std::uint64_t KeyOf(ULONGLONG nGranule) const;

  // Random bytes in each granule of nGranule bytes at a compression ratio.
  static size_t LiteralsPerGranule(size_t nGranule, double nRatio);

  // Whole granules laid in one call.
  static constexpr size_t kKeysAhead = 64;

  const ShapedKernels& m_shapedKernels;
  size_t m_nUnit;
  size_t m_nGranule;   // laid out alone: a page, or a unit shorter than one
  size_t m_nLiterals;  // random bytes per granule
  bool m_bZeros;
  ShapedKernels::Page m_page;
  std::uint64_t m_nShare;  // 2^48 / D: the share of units that are distinct
  std::uint64_t m_nContentKey;
  std::uint64_t m_nRepeatKey;

  std::vector<BYTE> m_granule;
  std::vector<BYTE> m_spare;  // the last cell's literals, drawn in whole rounds
  std::optional<ULONGLONG> m_nBuiltGranule;
};
