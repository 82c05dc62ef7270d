#include "platform/CRandomStream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15;

constexpr std::uint64_t Mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

std::uint64_t NextSplitMix(std::uint64_t& state) { return Mix64(state += kGolden); }

// Lane j + 1 starts 2^128 steps after lane j, so the lanes' sequences never overlap.
void JumpLane(XoshiroLanes& lanes, int from, int to) {
  static constexpr std::uint64_t kJump[4] = {0x180ec6d33cfd0aba, 0xd5a61266f0c9392c,
                                             0xa9582618e03fc9aa, 0x39abdc4529b1661c};
  std::uint64_t s[4] = {lanes.s[0][from], lanes.s[1][from], lanes.s[2][from], lanes.s[3][from]};
  std::uint64_t acc[4] = {};
  for (std::uint64_t word : kJump) {
    for (int b = 0; b < 64; ++b) {
      if (word >> b & 1)
        for (int k = 0; k < 4; ++k) acc[k] ^= s[k];
      const std::uint64_t t = s[1] << 17;
      s[2] ^= s[0];
      s[3] ^= s[1];
      s[1] ^= s[2];
      s[0] ^= s[3];
      s[2] ^= t;
      s[3] = (s[3] << 45) | (s[3] >> 19);
    }
  }
  for (int k = 0; k < 4; ++k) lanes.s[k][to] = acc[k];
}

const RandomKernels& ChooseKernels(CRandomStream::Kernels kernels) {
  if (kernels == CRandomStream::Kernels::Portable) return PortableRandomKernels();
  static const RandomKernels* const pAvx2 = Avx2RandomKernels();
  return pAvx2 ? *pAvx2 : PortableRandomKernels();
}

}  // namespace

CRandomStream::CRandomStream(Kernels kernels) : m_kernels(ChooseKernels(kernels)) { Seed(1); }

void CRandomStream::Seed(unsigned int nSeed) {
  std::uint64_t state = nSeed;
  for (int k = 0; k < 4; ++k) m_lanes.s[k][0] = NextSplitMix(state);
  for (int j = 1; j < XoshiroLanes::kLanes; ++j) JumpLane(m_lanes, j - 1, j);
  m_nUpperKey = NextSplitMix(state);
  m_nRoundUsed = XoshiroLanes::kRoundBytes;
  m_nDrawn = 0;
}

int CRandomStream::Next() {
  if (m_nRoundUsed == XoshiroLanes::kRoundBytes) RefillRound();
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
  const std::size_t nRounds = n / XoshiroLanes::kRoundBytes;
  m_kernels.fillRounds(m_lanes, p, nRounds);
  p += nRounds * XoshiroLanes::kRoundBytes;
  n -= nRounds * XoshiroLanes::kRoundBytes;
  if (n == 0) return;
  RefillRound();
  TakeFromRound(p, n);
}

void CRandomStream::FillText(BYTE* p, std::size_t n) {
  BYTE* const pEnd = p + n;
  p = TakeTextFromRound(p, pEnd);
  if (p == pEnd) return;
  std::uint64_t nRounds = 0;
  p = m_kernels.fillTextRounds(m_lanes, p, pEnd, nRounds);
  m_nDrawn += nRounds * XoshiroLanes::kRoundBytes;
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
  const std::size_t nTaken = std::min(n, XoshiroLanes::kRoundBytes - m_nRoundUsed);
  std::memcpy(p, m_round + m_nRoundUsed, nTaken);
  m_nRoundUsed += nTaken;
  return nTaken;
}

BYTE* CRandomStream::TakeTextFromRound(BYTE* p, BYTE* pEnd) {
  while (p != pEnd && m_nRoundUsed != XoshiroLanes::kRoundBytes) {
    const BYTE c = m_round[m_nRoundUsed++];
    ++m_nDrawn;
    if (IsTextByte(c)) *p++ = c;
  }
  return p;
}
