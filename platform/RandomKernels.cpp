#include "platform/RandomKernels.h"

namespace {

constexpr std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// One round, lane by lane; the lanes do not depend on each other, so the compiler may interleave.
void NextRound(XoshiroLanes& lanes, std::uint64_t (&w)[XoshiroLanes::kLanes]) {
  auto& s = lanes.s;
  for (int j = 0; j < XoshiroLanes::kLanes; ++j) {
    w[j] = Rotl(s[1][j] * 5, 7) * 9;
    const std::uint64_t t = s[1][j] << 17;
    s[2][j] ^= s[0][j];
    s[3][j] ^= s[1][j];
    s[1][j] ^= s[2][j];
    s[0][j] ^= s[3][j];
    s[2][j] ^= t;
    s[3][j] = Rotl(s[3][j], 45);
  }
}

void StoreRound(const std::uint64_t (&w)[XoshiroLanes::kLanes], BYTE* p) {
  for (int j = 0; j < XoshiroLanes::kLanes; ++j)
    for (int b = 0; b < 8; ++b) p[8 * j + b] = static_cast<BYTE>(w[j] >> (8 * b));
}

void FillRounds(XoshiroLanes& lanes, BYTE* p, std::size_t nRounds) {
  std::uint64_t w[XoshiroLanes::kLanes];
  for (; nRounds != 0; --nRounds, p += XoshiroLanes::kRoundBytes) {
    NextRound(lanes, w);
    StoreRound(w, p);
  }
}

// Branch-free: every candidate is stored, and the position advances only past kept ones.
BYTE* FillTextRounds(XoshiroLanes& lanes, BYTE* p, BYTE* pEnd, std::uint64_t& nRounds) {
  std::uint64_t w[XoshiroLanes::kLanes];
  BYTE round[XoshiroLanes::kRoundBytes];
  while (pEnd - p >= static_cast<std::ptrdiff_t>(XoshiroLanes::kRoundBytes)) {
    NextRound(lanes, w);
    StoreRound(w, round);
    for (BYTE c : round) {
      *p = c;
      p += IsTextByte(c);
    }
    ++nRounds;
  }
  return p;
}

constexpr RandomKernels kPortable{FillRounds, FillTextRounds};

}  // namespace

const RandomKernels& PortableRandomKernels() { return kPortable; }
