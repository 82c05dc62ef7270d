#include "platform/runtime/RandomKernels.h"

#include <bit>
#include <cstring>

#include "platform/runtime/XoshiroStep.h"

namespace {

struct Lane {
  std::uint64_t s0, s1, s2, s3;
};

inline std::uint64_t Next(Lane& l) {
  std::uint64_t result;
  XoshiroStep(result, l.s0, l.s1, l.s2, l.s3);
  return result;
}

inline Lane LoadLane(const RandomKernels::Lanes& lanes, int j) {
  return {lanes.s[0][j], lanes.s[1][j], lanes.s[2][j], lanes.s[3][j]};
}

inline void StoreLane(RandomKernels::Lanes& lanes, int j, const Lane& l) {
  lanes.s[0][j] = l.s0;
  lanes.s[1][j] = l.s1;
  lanes.s[2][j] = l.s2;
  lanes.s[3][j] = l.s3;
}

// A word's bytes from the lowest up, whatever the machine's byte order.
inline void StoreWord(BYTE* p, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &w, sizeof w);
    return;
  }
  for (int b = 0; b < 8; ++b) p[b] = static_cast<BYTE>(w >> (8 * b));
}

// Two lanes at a time, each writing its column of every round: the state of two lanes fits in
// registers, and the two chains of dependent steps overlap.
void FillRounds(RandomKernels::Lanes& lanes, BYTE* p, std::size_t nRounds) {
  for (int j = 0; j < RandomKernels::Lanes::kLanes; j += 2) {
    Lane a = LoadLane(lanes, j);
    Lane b = LoadLane(lanes, j + 1);
    BYTE* q = p + 8 * j;
    for (std::size_t r = 0; r < nRounds; ++r, q += RandomKernels::Lanes::kRoundBytes) {
      StoreWord(q, Next(a));
      StoreWord(q + 8, Next(b));
    }
    StoreLane(lanes, j, a);
    StoreLane(lanes, j + 1, b);
  }
}

// Rounds are drawn a few at a time into a local buffer, then sifted without branches: every
// candidate is stored, and the position advances only past kept ones.
BYTE* FillTextRounds(RandomKernels::Lanes& lanes, BYTE* p, BYTE* pEnd, std::uint64_t nMost, std::uint64_t& nRounds) {
  constexpr std::size_t kBatch = 16;
  BYTE candidates[kBatch * RandomKernels::Lanes::kRoundBytes];
  for (;;) {
    const std::size_t nRoom = static_cast<std::size_t>(pEnd - p) / RandomKernels::Lanes::kRoundBytes;
    std::size_t nBatch = nRoom < kBatch ? nRoom : kBatch;
    if (nBatch > nMost) nBatch = static_cast<std::size_t>(nMost);
    if (nBatch == 0) return p;
    FillRounds(lanes, candidates, nBatch);
    nRounds += nBatch;
    nMost -= nBatch;
    for (std::size_t i = 0; i < nBatch * RandomKernels::Lanes::kRoundBytes; ++i) {
      const BYTE c = candidates[i];
      *p = c;
      p += IsTextByte(c);
    }
  }
}

constexpr RandomKernels kPortable{FillRounds, FillTextRounds};

// The state 2^128 steps on: the sum of the states along the way picked by the jump polynomial.
Lane Jumped(Lane l) {
  static constexpr std::uint64_t kJump[4] = {0x180ec6d33cfd0aba, 0xd5a61266f0c9392c, 0xa9582618e03fc9aa,
                                             0x39abdc4529b1661c};
  Lane sum{};
  for (std::uint64_t word : kJump) {
    for (int b = 0; b < 64; ++b) {
      if (word >> b & 1) {
        sum.s0 ^= l.s0;
        sum.s1 ^= l.s1;
        sum.s2 ^= l.s2;
        sum.s3 ^= l.s3;
      }
      Next(l);
    }
  }
  return sum;
}

}  // namespace

void SeedLanes(RandomKernels::Lanes& lanes, const std::uint64_t (&first)[4]) {
  Lane l{first[0], first[1], first[2], first[3]};
  StoreLane(lanes, 0, l);
  for (int j = 1; j < RandomKernels::Lanes::kLanes; ++j) {
    l = Jumped(l);
    StoreLane(lanes, j, l);
  }
}

const RandomKernels& PortableRandomKernels() { return kPortable; }
