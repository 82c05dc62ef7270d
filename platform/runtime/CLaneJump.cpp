#include "platform/runtime/CLaneJump.h"

#include <cstring>

CLaneJump::CLaneJump(std::uint64_t nSteps) {
  CLaneJump result = Identity();
  CLaneJump power = OneStep();
  for (; nSteps != 0; nSteps >>= 1) {
    if (nSteps & 1) result = result.Then(power);
    if (nSteps > 1) power = power.Then(power);
  }
  std::memcpy(m_columns, result.m_columns, sizeof m_columns);
}

CLaneJump CLaneJump::Identity() {
  CLaneJump jump;
  for (int b = 0; b < kBits; ++b) jump.m_columns[b][b / 64] = std::uint64_t{1} << (b % 64);
  return jump;
}

// Taken from the drawing code itself, eight columns a round: each lane starts from one bit.
CLaneJump CLaneJump::OneStep() {
  CLaneJump jump;
  for (int b = 0; b < kBits; b += RandomKernels::Lanes::kLanes) {
    RandomKernels::Lanes lanes{};
    for (int j = 0; j < RandomKernels::Lanes::kLanes; ++j) {
      const int nBit = b + j;
      lanes.s[nBit / 64][j] = std::uint64_t{1} << (nBit % 64);
    }
    BYTE round[RandomKernels::Lanes::kRoundBytes];
    PortableRandomKernels().fillRounds(lanes, round, 1);
    for (int j = 0; j < RandomKernels::Lanes::kLanes; ++j) {
      for (int k = 0; k < 4; ++k) jump.m_columns[b + j][k] = lanes.s[k][j];
    }
  }
  return jump;
}

CLaneJump CLaneJump::Then(const CLaneJump& other) const {
  CLaneJump jump;
  for (int b = 0; b < kBits; ++b) other.ApplyTo(m_columns[b], jump.m_columns[b]);
  return jump;
}

void CLaneJump::ApplyTo(const State& in, State& out) const {
  State sum = {};
  for (int b = 0; b < kBits; ++b) {
    const std::uint64_t mask = 0 - (in[b / 64] >> (b % 64) & 1);
    for (int k = 0; k < 4; ++k) sum[k] ^= m_columns[b][k] & mask;
  }
  std::memcpy(out, sum, sizeof sum);
}

// Without branches, all lanes side by side: the bits of a random state are set at random.
void CLaneJump::Apply(RandomKernels::Lanes& lanes) const {
  constexpr int kLanes = RandomKernels::Lanes::kLanes;
  alignas(64) std::uint64_t sum[4][kLanes] = {};
  for (int b = 0; b < kBits; ++b) {
    const std::uint64_t* const column = m_columns[b];
    for (int j = 0; j < kLanes; ++j) {
      const std::uint64_t mask = 0 - (lanes.s[b / 64][j] >> (b % 64) & 1);
      for (int k = 0; k < 4; ++k) sum[k][j] ^= column[k] & mask;
    }
  }
  std::memcpy(lanes.s, sum, sizeof sum);
}
