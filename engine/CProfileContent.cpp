#include "engine/CProfileContent.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/runtime/SplitMix.h"

namespace {

using splitmix::Below;
using splitmix::kGolden;
using splitmix::Mix64;

// A block's own stream of draws.
class CDraws {
 public:
  explicit CDraws(std::uint64_t nKey) : m_nState(nKey) {}
  std::uint64_t Next() { return Mix64(m_nState += kGolden); }
  // Twelve bits at a time: five from each draw.
  unsigned Slot() {
    if (m_nLeft == 0) {
      m_nBits = Next();
      m_nLeft = 5;
    }
    --m_nLeft;
    const unsigned nSlot = static_cast<unsigned>(m_nBits & 0xFFF);
    m_nBits >>= 12;
    return nSlot;
  }

 private:
  std::uint64_t m_nState;
  std::uint64_t m_nBits = 0;
  int m_nLeft = 0;
};

// A length around nMean: 4 to 2 nMean - 4, evenly.
std::size_t CopyLength(CDraws& draws, std::size_t nMean) {
  const std::size_t nShortest = CContentProfile::kShortestCopy;
  if (nMean <= nShortest) return nShortest;
  return nShortest + static_cast<std::size_t>(Below(draws.Next(), 2 * (nMean - nShortest) + 1));
}

}  // namespace

CProfileContent::CProfileContent(std::shared_ptr<const CContentProfile> profile, unsigned int nSeed)
    : m_profile(std::move(profile)),
      m_nKey(Mix64(nSeed + 5 * kGolden)),
      m_tables(CContentProfile::kLevels),
      m_block(kBlockSize),
      m_dictionary(kDictionarySize) {
  std::uint64_t nSum = 0;
  for (const CContentProfile::Class& c : m_profile->classes) {
    nSum += c.nCount;
    m_cumulative.push_back(nSum);
  }
  m_nChunks = nSum;
  for (int nLevel = 0; nLevel < CContentProfile::kLevels; ++nLevel) {
    const auto& counts = m_profile->literals[static_cast<std::size_t>(nLevel)];
    auto& table = m_tables[static_cast<std::size_t>(nLevel)];
    std::size_t nAt = 0;
    for (int ch = 0; ch < 256; ++ch) {
      for (unsigned i = 0; i < counts[static_cast<std::size_t>(ch)]; ++i) table[nAt++] = static_cast<BYTE>(ch);
    }
  }
  // Stretches of the levels the classes have, as often as they have them.
  CDraws draws(Mix64(m_nKey ^ kGolden));
  for (std::size_t nAt = 0; nAt < kDictionarySize; nAt += kDictionaryStretch) {
    const BYTE* const table = m_tables[m_profile->classes[PickClass(draws.Next())].nLevel].data();
    for (std::size_t i = 0; i < kDictionaryStretch; ++i) m_dictionary[nAt + i] = table[draws.Slot()];
  }
}

void CProfileContent::LayBlock(ULONGLONG nBlock, BYTE* pOut) const {
  CDraws draws(Mix64(m_nKey ^ Mix64(nBlock * kGolden + 1)));
  const CContentProfile::Class& c = m_profile->classes[PickClass(draws.Next())];
  const BYTE* const table = m_tables[c.nLevel].data();
  constexpr std::size_t kStep = kBlockSize / CContentProfile::kShareSteps;
  std::size_t nLocalLeft = c.nLocal * kStep;
  std::size_t nFarLeft = c.nFar * kStep;
  std::size_t nLiteralLeft = kBlockSize - nLocalLeft - nFarLeft;
  const std::size_t nLocalMean = m_profile->nLocalCopy;
  const std::size_t nFarMean = m_profile->nFarCopy;
  // Literal runs between the copies, so that the copies are spread over the block.
  const std::size_t nCopies = nLocalLeft / nLocalMean + nFarLeft / nFarMean;
  const std::size_t nRunMean = std::max<std::size_t>(1, nLiteralLeft / (nCopies + 1));
  std::size_t nPos = 0;
  bool bLiteralNext = true;
  while (nPos < kBlockSize) {
    const std::size_t nRoom = kBlockSize - nPos;
    const std::size_t nCopyLeft = nLocalLeft + nFarLeft;
    if ((bLiteralNext && nLiteralLeft > 0) || nCopyLeft == 0 || (nLocalLeft > 0 && nFarLeft == 0 && nPos == 0)) {
      std::size_t nRun = std::min({nRoom, std::max<std::size_t>(nLiteralLeft, 1),
                                   1 + static_cast<std::size_t>(Below(draws.Next(), 2 * nRunMean))});
      if (nCopyLeft == 0) nRun = nRoom;
      for (std::size_t i = 0; i < nRun; ++i) pOut[nPos + i] = table[draws.Slot()];
      nPos += nRun;
      nLiteralLeft -= std::min(nLiteralLeft, nRun);
      bLiteralNext = false;
      continue;
    }
    bLiteralNext = true;
    const bool bLocal = Below(draws.Next(), nCopyLeft) < nLocalLeft && nPos > 0;
    if (bLocal) {
      const std::size_t nLength = std::min({CopyLength(draws, nLocalMean), nLocalLeft, nRoom});
      // Near sources more often than far ones, as in real data: the square of an even draw.
      const std::uint64_t nEven = Below(draws.Next(), std::uint64_t{1} << 16);
      const std::size_t nDistance = 1 + static_cast<std::size_t>((nEven * nEven * nPos) >> 32);
      // Forward, a byte at a time where the copy overlaps its source, as a decoder does.
      if (nDistance >= nLength) {
        std::memcpy(pOut + nPos, pOut + nPos - nDistance, nLength);
      } else {
        for (std::size_t i = 0; i < nLength; ++i) pOut[nPos + i] = pOut[nPos + i - nDistance];
      }
      nPos += nLength;
      nLocalLeft -= nLength;
      continue;
    }
    const std::size_t nLength = std::min({CopyLength(draws, nFarMean), std::max<std::size_t>(nFarLeft, 1), nRoom});
    // From one of a few starts, so that a copy is mostly what an earlier block copied too.
    const std::size_t nStarts = (kDictionarySize - nLength) / kDictionaryAlign + 1;
    const std::size_t nFrom = static_cast<std::size_t>(Below(draws.Next(), nStarts)) * kDictionaryAlign;
    std::memcpy(pOut + nPos, m_dictionary.data() + nFrom, nLength);
    nPos += nLength;
    nFarLeft -= std::min(nFarLeft, nLength);
  }
}

std::size_t CProfileContent::PickClass(std::uint64_t nRandom) const {
  const std::uint64_t nPick = Below(nRandom, m_nChunks);
  return static_cast<std::size_t>(std::upper_bound(m_cumulative.begin(), m_cumulative.end(), nPick) -
                                  m_cumulative.begin());
}

void CProfileContent::Read(ULONGLONG nOffset, BYTE* p, std::size_t nCount) {
  while (nCount > 0) {
    const ULONGLONG nBlock = nOffset / kBlockSize;
    const std::size_t nWithin = static_cast<std::size_t>(nOffset % kBlockSize);
    const std::size_t nTake = std::min(nCount, kBlockSize - nWithin);
    if (nTake == kBlockSize) {
      LayBlock(nBlock, p);
    } else {
      if (m_nBuilt != nBlock) LayBlock(nBlock, m_block.data());
      m_nBuilt = nBlock;
      std::memcpy(p, m_block.data() + nWithin, nTake);
    }
    p += nTake;
    nOffset += nTake;
    nCount -= nTake;
  }
}
