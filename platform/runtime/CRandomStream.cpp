#include "platform/runtime/CRandomStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/runtime/SplitMix.h"

namespace {

using splitmix::kGolden;
using splitmix::Mix64;

std::uint64_t NextSplitMix(std::uint64_t& state) { return Mix64(state += kGolden); }

const RandomKernels* KernelsOf(CRandomStream::Kernels kernels) {
  static const RandomKernels* const pAvx512 = Avx512RandomKernels();
  static const RandomKernels* const pAvx2 = Avx2RandomKernels();
  static const RandomKernels* const pSsse3 = Ssse3RandomKernels();
  switch (kernels) {
    case CRandomStream::Kernels::Best:
      return nullptr;
    case CRandomStream::Kernels::Avx512:
      return pAvx512;
    case CRandomStream::Kernels::Avx2:
      return pAvx2;
    case CRandomStream::Kernels::Ssse3:
      return pSsse3;
    case CRandomStream::Kernels::Portable:
      break;
  }
  return &PortableRandomKernels();
}

std::atomic<CRandomStream::Kernels> g_best{CRandomStream::Kernels::Best};

}  // namespace

CRandomStream::CRandomStream(Kernels kernels) : m_kernels(*KernelsOf(Resolve(kernels))) { Seed(1); }

bool CRandomStream::Available(Kernels kernels) { return kernels == Kernels::Best || KernelsOf(kernels) != nullptr; }

void CRandomStream::LimitBest(Kernels kernels) { g_best.store(kernels); }

CRandomStream::Kernels CRandomStream::Resolve(Kernels kernels) {
  using enum CRandomStream::Kernels;
  if (kernels == Best) kernels = g_best.load();
  constexpr Kernels kFromWidest[] = {Avx512, Avx2, Ssse3};
  bool bReached = kernels == Best;
  for (Kernels level : kFromWidest) {
    bReached |= level == kernels;
    if (bReached && KernelsOf(level)) return level;
  }
  return Portable;
}

void CRandomStream::Seed(unsigned int nSeed) {
  std::uint64_t state = nSeed;
  std::uint64_t first[4];
  for (std::uint64_t& word : first) word = NextSplitMix(state);
  SeedLanes(m_lanes, first);
  m_nUpperKey = NextSplitMix(state);
  m_nRoundUsed = RandomKernels::Lanes::kRoundBytes;
  m_nDrawn = 0;
}

int CRandomStream::Next() {
  if (m_nRoundUsed == RandomKernels::Lanes::kRoundBytes) RefillRound();
  const int nLow = m_round[m_nRoundUsed++];
  const int nUpper = static_cast<int>(Mix64(m_nUpperKey + ++m_nDrawn * kGolden) >> 57);
  return nUpper << 8 | nLow;
}

void CRandomStream::Fill(BYTE* p, std::size_t n) {
  if (n == 0) return;  // p may then be null, which memcpy must not see
  m_nDrawn += n;
  const std::size_t nBuffered = TakeFromRound(p, n);
  p += nBuffered;
  n -= nBuffered;
  const std::size_t nRounds = n / RandomKernels::Lanes::kRoundBytes;
  m_kernels.fillRounds(m_lanes, p, nRounds);
  p += nRounds * RandomKernels::Lanes::kRoundBytes;
  n -= nRounds * RandomKernels::Lanes::kRoundBytes;
  if (n == 0) return;
  RefillRound();
  TakeFromRound(p, n);
}

void CRandomStream::FillText(BYTE* p, std::size_t n) {
  BYTE* const pEnd = p + n;
  p = TakeTextFromRound(p, pEnd);
  if (p == pEnd) return;
  std::uint64_t nRounds = 0;
  p = m_kernels.fillTextRounds(m_lanes, p, pEnd, UINT64_MAX, nRounds);
  m_nDrawn += nRounds * RandomKernels::Lanes::kRoundBytes;
  while (p != pEnd) {
    RefillRound();
    p = TakeTextFromRound(p, pEnd);
  }
}

// Single rounds always come from the portable code: rand() is then the reference the bulk
// variants are held to.
void CRandomStream::RefillRound() {
  PortableRandomKernels().fillRounds(m_lanes, m_round, 1);
  m_nRoundUsed = 0;
}

std::size_t CRandomStream::TakeFromRound(BYTE* p, std::size_t n) {
  const std::size_t nTaken = std::min(n, RandomKernels::Lanes::kRoundBytes - m_nRoundUsed);
  std::memcpy(p, m_round + m_nRoundUsed, nTaken);
  m_nRoundUsed += nTaken;
  return nTaken;
}

BYTE* CRandomStream::TakeTextFromRound(BYTE* p, BYTE* pEnd) {
  while (p != pEnd && m_nRoundUsed != RandomKernels::Lanes::kRoundBytes) {
    const BYTE c = m_round[m_nRoundUsed++];
    ++m_nDrawn;
    if (IsTextByte(c)) *p++ = c;
  }
  return p;
}
