#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/runtime/RandomKernels.h"
#include "platform/runtime/WinTypes.h"

// The pseudo-random results behind rand(). Result i is 15 bits: its low byte is byte i of the
// lanes' byte stream, its upper 7 bits come from a counter-based mix of i. Bulk fills need only the
// low bytes and skip the upper bits by counting, so a fill runs at the speed of the lanes.
class CRandomStream {
 public:
  static constexpr int kMaxResult = 0x7FFF;

  // The vector code behind the fills, from the widest; every level gives the same bytes.
  enum class Kernels { Best, Avx512, Avx2, Ssse3, Portable };

  // A level this processor lacks gives the best one below it.
  explicit CRandomStream(Kernels kernels = Kernels::Best);

  static bool Available(Kernels kernels);
  // Makes Best mean the widest level at or below the given one, for the streams made from now on;
  // Best undoes it. For measuring a level in whole runs of a program.
  static void LimitBest(Kernels kernels);
  // The level a stream asking for these kernels draws with: never Best.
  static Kernels Resolve(Kernels kernels);

  void Seed(unsigned int nSeed);
  int Next();
  // The low bytes of the next n results.
  void Fill(BYTE* p, std::size_t n);
  // The low bytes of the next results that are text bytes, dropping the others, until n are kept.
  void FillText(BYTE* p, std::size_t n);

 private:
  friend class CTextAhead;  // draws ahead from copies of the lanes, then moves the stream on

  void RefillRound();
  std::size_t TakeFromRound(BYTE* p, std::size_t n);
  BYTE* TakeTextFromRound(BYTE* p, BYTE* pEnd);

  const RandomKernels& m_kernels;
  RandomKernels::Lanes m_lanes;
  BYTE m_round[RandomKernels::Lanes::kRoundBytes];
  std::size_t m_nRoundUsed = RandomKernels::Lanes::kRoundBytes;
  std::uint64_t m_nDrawn = 0;  // results drawn since Seed
  std::uint64_t m_nUpperKey = 0;
};
