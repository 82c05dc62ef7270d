#include "engine/CSparseLayout.h"

#include <cstring>

#include "platform/runtime/SplitMix.h"

namespace {

std::uint64_t Mix(std::uint64_t z) { return splitmix::Mix64(z + splitmix::kGolden); }

}  // namespace

CSparseLayout::CSparseLayout(ULONGLONG nFileSize, int nPercent, unsigned int nSeed)
    : m_nBlocks(nFileSize / kBlock), m_nPercent(static_cast<ULONGLONG>(nPercent)), m_nSeedMix(Mix(nSeed)) {}

CSparseLayout::Range CSparseLayout::HoleOf(ULONGLONG nWindow) const {
  const ULONGLONG nFirst = nWindow * kWindowBlocks;
  if (nFirst >= m_nBlocks) return {0, 0};
  const ULONGLONG nLast = nFirst + kWindowBlocks < m_nBlocks ? nFirst + kWindowBlocks : m_nBlocks;
  // Below 2^51 blocks: the products stay inside 64 bits.
  const ULONGLONG nHole = nLast * m_nPercent / 100 - nFirst * m_nPercent / 100;
  if (nHole == 0) return {0, 0};
  const ULONGLONG nStart = nFirst + Mix(m_nSeedMix + nWindow) % (nLast - nFirst - nHole + 1);
  return {nStart * kBlock, (nStart + nHole) * kBlock};
}

ULONGLONG CSparseLayout::HoleBytes() const { return m_nBlocks * m_nPercent / 100 * kBlock; }

void CSparseLayout::ZeroHoles(ULONGLONG nOffset, BYTE* p, ULONGLONG nCount) const {
  ForEachHole(nOffset, nOffset + nCount, [&](ULONGLONG nBegin, ULONGLONG nEnd) {
    std::memset(p + (nBegin - nOffset), 0, static_cast<size_t>(nEnd - nBegin));
  });
}
