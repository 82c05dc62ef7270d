#include "platform/runtime/RandomKernels.h"

#if defined(__x86_64__)

#include <cstring>

#include <immintrin.h>

#include "platform/runtime/XoshiroStep.h"

#define KORVANE_AVX512_TARGET "avx512f,avx512bw,avx512vbmi2,popcnt"
#define KORVANE_AVX512 __attribute__((target(KORVANE_AVX512_TARGET), always_inline)) inline

namespace {

// All eight lanes side by side: each vector holds one word of every lane's state. Written with
// the compiler's vector types, which it turns into the instructions of the target.
using Words = std::uint64_t __attribute__((vector_size(64)));

struct LaneSet {
  Words s0, s1, s2, s3;
};

KORVANE_AVX512 Words Next(LaneSet& l) {
  Words result;
  XoshiroStep(result, l.s0, l.s1, l.s2, l.s3);
  return result;
}

KORVANE_AVX512 Words LoadWord(const RandomKernels::Lanes& lanes, int k) {
  Words w;
  std::memcpy(&w, lanes.s[k], sizeof w);
  return w;
}

KORVANE_AVX512 void StoreWord(RandomKernels::Lanes& lanes, int k, Words w) { std::memcpy(lanes.s[k], &w, sizeof w); }

KORVANE_AVX512 LaneSet Load(const RandomKernels::Lanes& lanes) {
  return {LoadWord(lanes, 0), LoadWord(lanes, 1), LoadWord(lanes, 2), LoadWord(lanes, 3)};
}

KORVANE_AVX512 void Store(RandomKernels::Lanes& lanes, const LaneSet& l) {
  StoreWord(lanes, 0, l.s0);
  StoreWord(lanes, 1, l.s1);
  StoreWord(lanes, 2, l.s2);
  StoreWord(lanes, 3, l.s3);
}

__attribute__((target(KORVANE_AVX512_TARGET))) void FillRoundsAvx512(RandomKernels::Lanes& lanes, BYTE* p,
                                                                     std::size_t nRounds) {
  LaneSet l = Load(lanes);
  for (; nRounds != 0; --nRounds, p += RandomKernels::Lanes::kRoundBytes) {
    const Words w = Next(l);
    std::memcpy(p, &w, sizeof w);
  }
  Store(lanes, l);
}

// A bit per byte: set where the byte lies in 0x20..0x7E or 0xA1..0xDF.
KORVANE_AVX512 __mmask64 TextMask(__m512i v) {
  const __mmask64 ascii = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(0x20)), _mm512_set1_epi8(0x5F));
  const __mmask64 kana =
      _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(0xA1))), _mm512_set1_epi8(0x3F));
  return ascii | kana;
}

// The kept bytes are packed in a register and the whole register stored: a compressing store
// straight to memory is slow on some processors. The excess is overwritten by the next store.
__attribute__((target(KORVANE_AVX512_TARGET))) BYTE* FillTextRoundsAvx512(RandomKernels::Lanes& lanes, BYTE* p,
                                                                          BYTE* pEnd, std::uint64_t nMost,
                                                                          std::uint64_t& nRounds) {
  LaneSet l = Load(lanes);
  std::uint64_t nDone = 0;
  constexpr std::ptrdiff_t kRound = RandomKernels::Lanes::kRoundBytes;
  for (; pEnd - p >= kRound && nDone != nMost; ++nDone) {
    const __m512i v = reinterpret_cast<__m512i>(Next(l));
    const __mmask64 kept = TextMask(v);
    _mm512_storeu_si512(p, _mm512_maskz_compress_epi8(kept, v));
    p += __builtin_popcountll(kept);
  }
  Store(lanes, l);
  nRounds += nDone;
  return p;
}

constexpr RandomKernels kAvx512{FillRoundsAvx512, FillTextRoundsAvx512};

}  // namespace

const RandomKernels* Avx512RandomKernels() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
      !__builtin_cpu_supports("avx512vbmi2") || !__builtin_cpu_supports("popcnt")) {
    return nullptr;
  }
  return &kAvx512;
}

#else

const RandomKernels* Avx512RandomKernels() { return nullptr; }

#endif
