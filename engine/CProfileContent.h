#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "contentprofile/CContentProfile.h"
#include "engine/COffsetContent.h"
#include "platform/runtime/WinTypes.h"

// Content whose 4 KiB blocks are drawn from a content profile's distribution (--content): each
// block takes a class of the profile from a hash of (seed, block), and is laid as a run of
// literals from its level's byte distribution, copies of its own earlier bytes and copies from a
// dictionary that every block shares, in the shares the class gives: a compressor of one block
// finds the first, one of the whole stream the second too. Any block is reached at once; the code is plain integer
// arithmetic, the same bytes whatever vector code the compiler makes of it. contentprofile/README.md tells why.
class CProfileContent final : public COffsetContent {
 public:
  static constexpr std::size_t kBlockSize = CContentProfile::kChunkSize;

  CProfileContent(std::shared_ptr<const CContentProfile> profile, unsigned int nSeed);

  void Read(ULONGLONG nOffset, BYTE* p, std::size_t nCount) override;

 private:
  // Small enough that a stretch of it comes round again within the shortest window (gzip's).
  static constexpr std::size_t kDictionarySize = 8192;
  static constexpr std::size_t kDictionaryStretch = 64;
  static constexpr std::size_t kDictionaryAlign = 16;

  void LayBlock(ULONGLONG nBlock, BYTE* pOut) const;
  // A class, as often as the sample had its chunks.
  std::size_t PickClass(std::uint64_t nRandom) const;

  std::shared_ptr<const CContentProfile> m_profile;
  std::uint64_t m_nKey;
  std::uint64_t m_nChunks;
  std::vector<std::uint64_t> m_cumulative;                               // chunks of the classes before and with each
  std::vector<std::array<BYTE, CContentProfile::kTableSlots>> m_tables;  // per level
  std::vector<BYTE> m_block;                                             // the last block read in part
  std::vector<BYTE> m_dictionary;
  ULONGLONG m_nBuilt = ~ULONGLONG{0};
};
