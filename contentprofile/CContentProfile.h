#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What makes compressors differ on a sample, as a distribution over its 4 KiB chunks: each
// chunk's order-0 entropy (the literal bytes' distribution of chunks of that entropy), the share
// of it that copies earlier bytes of the same chunk, and the share that copies bytes of the
// chunks before it. The text format is in contentprofile/README.md; reading it is reading
// outside input: every field is bounded and checked.
struct CContentProfile {
  static constexpr std::size_t kChunkSize = 4096;
  // Entropy in quarters of a bit per byte: 0 to 8 bits.
  static constexpr int kLevels = 33;
  // A level's literal distribution in slots of a table: counts that sum to this.
  static constexpr unsigned kTableSlots = 4096;
  // Shares of a chunk in 64ths.
  static constexpr unsigned kShareSteps = 64;
  // Every class there can be: 33 levels and shares of 0 to 64.
  static constexpr std::size_t kMostClasses = kLevels * (kShareSteps + 1) * (kShareSteps + 1);
  static constexpr std::size_t kShortestCopy = 4;
  static constexpr std::size_t kLongestMeanCopy = 1024;
  static constexpr std::size_t kLongestText = std::size_t{4} << 20;

  // Chunks alike in all three measures, and how many of the sample's were so.
  struct Class {
    std::uint8_t nLevel = 0;
    std::uint8_t nLocal = 0;  // 64ths of the chunk copied from earlier in it
    std::uint8_t nFar = 0;    // 64ths copied from the chunks before it
    std::uint32_t nCount = 0;
    bool operator==(const Class&) const = default;
  };

  std::uint64_t nSampleBytes = 0;
  std::uint32_t nLocalCopy = kShortestCopy;  // mean length of a copy from the same chunk
  std::uint32_t nFarCopy = kShortestCopy;    // and from the chunks before
  // Per level: counts summing to kTableSlots, or all zero where no class has the level.
  std::array<std::array<std::uint16_t, 256>, kLevels> literals{};
  std::vector<Class> classes;

  bool operator==(const CContentProfile&) const = default;

  std::uint64_t ChunkCount() const;
  std::string Text() const;
  // false with strError naming the line and what is wrong in it.
  static bool Read(std::string_view text, CContentProfile& profile, std::string& strError);
};
