#include "contentprofile/CContentScan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t kChunk = CContentProfile::kChunkSize;
// Positions of a copy put into the tables: its last ones.
constexpr std::size_t kInsertedTail = 16;

std::uint32_t Load32(const unsigned char* p) {
  std::uint32_t n;
  std::memcpy(&n, p, 4);
  return n;
}

// How many bytes from p and q agree, up to nMost: eight at a time.
std::size_t Agreeing(const unsigned char* p, const unsigned char* q, std::size_t nMost) {
  std::size_t n = 0;
  for (; n + 8 <= nMost; n += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, p + n, 8);
    std::memcpy(&b, q + n, 8);
    if (a != b) return n + static_cast<std::size_t>(std::countr_zero(a ^ b) / 8);
  }
  while (n < nMost && p[n] == q[n]) ++n;
  return n;
}

// n log2 n for every count a chunk can hold.
const std::vector<double>& CountLogs() {
  static const std::vector<double> logs = [] {
    std::vector<double> v(kChunk + 1);
    for (std::size_t i = 1; i <= kChunk; ++i) v[i] = static_cast<double>(i) * std::log2(static_cast<double>(i));
    return v;
  }();
  return logs;
}

// Counts that sum to kTableSlots, by largest remainders.
std::array<std::uint16_t, 256> Slots(const std::array<std::uint64_t, 256>& counts) {
  std::array<std::uint16_t, 256> slots{};
  std::uint64_t nTotal = 0;
  for (const std::uint64_t n : counts) nTotal += n;
  if (nTotal == 0) return slots;
  std::array<std::pair<double, int>, 256> remainders;
  unsigned nGiven = 0;
  for (int i = 0; i < 256; ++i) {
    const double nExact = static_cast<double>(counts[i]) * CContentProfile::kTableSlots / static_cast<double>(nTotal);
    slots[i] = static_cast<std::uint16_t>(nExact);
    nGiven += slots[i];
    remainders[i] = {nExact - slots[i], i};
  }
  std::sort(remainders.begin(), remainders.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (unsigned i = 0; nGiven < CContentProfile::kTableSlots; ++i, ++nGiven) ++slots[remainders[i % 256].second];
  return slots;
}

}  // namespace

CContentScan::CContentScan() : m_table(std::size_t{1} << kHashBits, 0) { CountLogs(); }

void CContentScan::Add(const unsigned char* p, std::size_t nCount, bool bFollows) {
  if (!bFollows) {
    // What is waiting is measured as the short chunk it is: the next bytes are not its.
    const std::size_t nWaiting = m_buffer.size() - m_nHistory;
    if (nWaiting > 0) MeasureChunk(m_nHistory, nWaiting);
    m_nBase += m_buffer.size() + kWindow;  // a gap no copy reaches over
    m_buffer.clear();
    m_nHistory = 0;
    m_nValidFrom = m_nBase;
  }
  while (nCount > 0) {
    const std::size_t nTake = std::min(nCount, std::size_t{1} << 20);
    m_buffer.insert(m_buffer.end(), p, p + nTake);
    p += nTake;
    nCount -= nTake;
    while (m_buffer.size() - m_nHistory >= kChunk) {
      MeasureChunk(m_nHistory, kChunk);
      m_nHistory += kChunk;
    }
    if (m_nHistory > kWindow) {
      const std::size_t nDrop = m_nHistory - kWindow;
      m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(nDrop));
      m_nBase += nDrop;
      m_nHistory = kWindow;
    }
  }
}

// Greedy parses, as fast compressors make them: at each position the last one with the same four
// bytes is taken, and a run of misses lengthens the step. One parse sees the chunk alone, as a
// compressor of each block does; the other sees the window before it too, as one of the whole
// stream does: what it covers beyond the first is what the chunks before give.
void CContentScan::MeasureChunk(std::size_t nAt, std::size_t nLength) {
  const unsigned char* const pChunk = m_buffer.data() + nAt;
  const std::uint64_t nStart = m_nBase + nAt;
  std::size_t nAlone = 0;
  {
    std::array<std::uint16_t, std::size_t{1} << kAloneBits> table{};
    std::size_t nMisses = 0;
    for (std::size_t i = 0; i + 4 <= nLength;) {
      const std::uint32_t nFour = Load32(pChunk + i);
      const std::size_t nHash = (nFour * 2654435761u) >> (32 - kAloneBits);
      const std::size_t nCandidate = table[nHash];
      table[nHash] = static_cast<std::uint16_t>(i + 1);
      if (nCandidate != 0 && Load32(pChunk + nCandidate - 1) == nFour) {
        const unsigned char* pFrom = pChunk + nCandidate - 1;
        const std::size_t nMatch = 4 + Agreeing(pFrom + 4, pChunk + i + 4, nLength - i - 4);
        nAlone += nMatch;
        m_nLocalBytes += nMatch;
        ++m_nLocalCopies;
        // The copy's last positions, where the next copy most often starts from.
        for (std::size_t k = std::max(i + 1, i + nMatch - std::min<std::size_t>(nMatch, kInsertedTail));
             k + 4 <= nLength && k < i + nMatch; ++k) {
          table[(Load32(pChunk + k) * 2654435761u) >> (32 - kAloneBits)] = static_cast<std::uint16_t>(k + 1);
        }
        i += nMatch;
        nMisses = 0;
        continue;
      }
      i += 1 + (nMisses++ >> 6);
    }
  }
  std::size_t nWith = 0;
  std::size_t nMisses = 0;
  for (std::size_t i = 0; i + 4 <= nLength;) {
    const std::uint32_t nFour = Load32(pChunk + i);
    const std::size_t nHash = (nFour * 2654435761u) >> (32 - kHashBits);
    const std::uint64_t nPos = nStart + i;
    const std::uint64_t nCandidate = m_table[nHash];
    m_table[nHash] = nPos + 1;
    if (nCandidate != 0 && nCandidate - 1 >= m_nValidFrom && nCandidate - 1 >= m_nBase &&
        nPos - (nCandidate - 1) <= kWindow) {
      const unsigned char* pFrom = m_buffer.data() + (nCandidate - 1 - m_nBase);
      if (Load32(pFrom) == nFour) {
        const std::size_t nMatch = 4 + Agreeing(pFrom + 4, pChunk + i + 4, nLength - i - 4);
        nWith += nMatch;
        if (nCandidate - 1 < nStart) {
          m_nFarBytes += nMatch;
          ++m_nFarCopies;
        }
        for (std::size_t k = std::max(i + 1, i + nMatch - std::min<std::size_t>(nMatch, kInsertedTail));
             k + 4 <= nLength && k < i + nMatch; ++k) {
          m_table[(Load32(pChunk + k) * 2654435761u) >> (32 - kHashBits)] = nStart + k + 1;
        }
        i += nMatch;
        nMisses = 0;
        continue;
      }
    }
    i += 1 + (nMisses++ >> 6);
  }
  const std::size_t nLocal = nAlone;
  const std::size_t nFar = nWith > nAlone ? nWith - nAlone : 0;
  std::array<std::uint32_t, 256> counts{};
  for (std::size_t i = 0; i < nLength; ++i) ++counts[pChunk[i]];
  const std::vector<double>& logs = CountLogs();
  double nSum = 0;
  for (const std::uint32_t n : counts) nSum += logs[n];
  const double nBits = std::log2(static_cast<double>(nLength)) - nSum / static_cast<double>(nLength);
  const int nLevel = std::clamp(static_cast<int>(std::lround(nBits * 4)), 0, CContentProfile::kLevels - 1);
  auto& levelCounts = m_counts[static_cast<std::size_t>(nLevel)];
  for (int i = 0; i < 256; ++i) levelCounts[static_cast<std::size_t>(i)] += counts[static_cast<std::size_t>(i)];
  const auto share = [nLength](std::size_t n) {
    return static_cast<int>((n * CContentProfile::kShareSteps + nLength / 2) / nLength);
  };
  int nLocalShare = share(nLocal);
  const int nFarShare = std::min(share(nFar), static_cast<int>(CContentProfile::kShareSteps) - nLocalShare);
  ++m_classes[{nLevel, nLocalShare, nFarShare}];
  m_nBytes += nLength;
}

CContentProfile CContentScan::Finish() {
  const std::size_t nWaiting = m_buffer.size() - m_nHistory;
  if (nWaiting > 0) MeasureChunk(m_nHistory, nWaiting);
  m_buffer.clear();
  m_nHistory = 0;
  CContentProfile profile;
  profile.nSampleBytes = m_nBytes;
  const auto mean = [](std::uint64_t nBytes, std::uint64_t nCopies) {
    if (nCopies == 0) return static_cast<std::uint32_t>(CContentProfile::kShortestCopy);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
        (nBytes + nCopies / 2) / nCopies, CContentProfile::kShortestCopy, CContentProfile::kLongestMeanCopy));
  };
  profile.nLocalCopy = mean(m_nLocalBytes, m_nLocalCopies);
  profile.nFarCopy = mean(m_nFarBytes, m_nFarCopies);
  for (int nLevel = 0; nLevel < CContentProfile::kLevels; ++nLevel) {
    profile.literals[static_cast<std::size_t>(nLevel)] = Slots(m_counts[static_cast<std::size_t>(nLevel)]);
  }
  for (const auto& [key, nCount] : m_classes) {
    const auto [nLevel, nLocal, nFar] = key;
    profile.classes.push_back({static_cast<std::uint8_t>(nLevel), static_cast<std::uint8_t>(nLocal),
                               static_cast<std::uint8_t>(nFar), nCount});
  }
  return profile;
}
