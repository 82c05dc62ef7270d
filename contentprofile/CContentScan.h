#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "contentprofile/CContentProfile.h"

// The measures of a content profile, taken from a sample given in pieces: each whole 4 KiB chunk
// is measured as a fast LZ77 parser would see it, with up to kWindow bytes before it as history
// where the pieces follow one another; a piece that does not (a sample spread over its input)
// starts with none. What is left over a chunk's end waits for the next piece.
class CContentScan {
 public:
  static constexpr std::size_t kWindow = 32768;

  CContentScan();

  // bFollows: the bytes come right after the last piece's in the input.
  void Add(const unsigned char* p, std::size_t nCount, bool bFollows);
  // The profile of what was added; a last piece shorter than a chunk is measured as it is.
  CContentProfile Finish();

 private:
  void MeasureChunk(std::size_t nAt, std::size_t nLength);

  static constexpr int kHashBits = 15;
  static constexpr int kAloneBits = 12;
  std::vector<unsigned char> m_buffer;  // history, then bytes not yet measured
  std::size_t m_nHistory = 0;           // bytes of m_buffer before the first unmeasured one
  std::uint64_t m_nBase = 0;            // stream position of m_buffer[0]
  std::uint64_t m_nValidFrom = 0;       // history before this position is not the input's
  std::vector<std::uint64_t> m_table;   // stream position + 1 of the last 4 bytes of each hash
  std::uint64_t m_nBytes = 0;
  std::uint64_t m_nLocalBytes = 0, m_nLocalCopies = 0, m_nFarBytes = 0, m_nFarCopies = 0;
  std::array<std::array<std::uint64_t, 256>, CContentProfile::kLevels> m_counts{};
  std::map<std::tuple<int, int, int>, std::uint32_t> m_classes;
};
