#pragma once

#include <cstdint>

#include "platform/runtime/RandomKernels.h"

// Stepping a lane a fixed number of times, as the map it is: each step of xoshiro256** is linear
// over GF(2), so any number of them is a 256 x 256 bit matrix, the same for every lane. Column b is
// where the state holding only bit b (bit b % 64 of word b / 64) goes.
class CLaneJump {
 public:
  static constexpr int kBits = 256;

  // The jump over nSteps steps of each lane (0: none).
  explicit CLaneJump(std::uint64_t nSteps);

  // Moves every lane on as nSteps rounds of drawing would.
  void Apply(RandomKernels::Lanes& lanes) const;

 private:
  using State = std::uint64_t[4];

  CLaneJump() = default;
  static CLaneJump Identity();
  static CLaneJump OneStep();
  // This jump, then the other.
  CLaneJump Then(const CLaneJump& other) const;
  void ApplyTo(const State& in, State& out) const;

  std::uint64_t m_columns[kBits][4] = {};
};
