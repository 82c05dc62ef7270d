#include "platform/runtime/RandomKernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "platform/runtime/TextCompaction.h"
#include "platform/runtime/XoshiroStep.h"

#define KORVANE_AVX2 __attribute__((target("avx2,popcnt"), always_inline)) inline

namespace {

// Four lanes side by side: each register holds one word of the state of lanes 0-3 (or 4-7).
struct LaneSet {
  __m256i s0, s1, s2, s3;
};

// The registers as unsigned words for the step, whose right shifts must bring in zeros.
using Words = std::uint64_t __attribute__((vector_size(32)));

KORVANE_AVX2 __m256i Next(LaneSet& l) {
  Words s0 = reinterpret_cast<Words>(l.s0), s1 = reinterpret_cast<Words>(l.s1);
  Words s2 = reinterpret_cast<Words>(l.s2), s3 = reinterpret_cast<Words>(l.s3);
  Words result;
  XoshiroStep(result, s0, s1, s2, s3);
  l = {reinterpret_cast<__m256i>(s0), reinterpret_cast<__m256i>(s1), reinterpret_cast<__m256i>(s2),
       reinterpret_cast<__m256i>(s3)};
  return reinterpret_cast<__m256i>(result);
}

KORVANE_AVX2 __m256i LoadWord(const RandomKernels::Lanes& lanes, int k, int firstLane) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(&lanes.s[k][firstLane]));
}

KORVANE_AVX2 void StoreWord(RandomKernels::Lanes& lanes, int k, int firstLane, __m256i v) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(&lanes.s[k][firstLane]), v);
}

KORVANE_AVX2 LaneSet Load(const RandomKernels::Lanes& lanes, int firstLane) {
  return {LoadWord(lanes, 0, firstLane), LoadWord(lanes, 1, firstLane), LoadWord(lanes, 2, firstLane),
          LoadWord(lanes, 3, firstLane)};
}

KORVANE_AVX2 void Store(RandomKernels::Lanes& lanes, int firstLane, const LaneSet& l) {
  StoreWord(lanes, 0, firstLane, l.s0);
  StoreWord(lanes, 1, firstLane, l.s1);
  StoreWord(lanes, 2, firstLane, l.s2);
  StoreWord(lanes, 3, firstLane, l.s3);
}

__attribute__((target("avx2,popcnt"))) void FillRoundsAvx2(RandomKernels::Lanes& lanes, BYTE* p, std::size_t nRounds) {
  LaneSet a = Load(lanes, 0);
  LaneSet b = Load(lanes, 4);
  for (; nRounds != 0; --nRounds, p += RandomKernels::Lanes::kRoundBytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), Next(a));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), Next(b));
  }
  Store(lanes, 0, a);
  Store(lanes, 4, b);
}

// A bit per byte: set where the byte lies in 0x20..0x7E or 0xA1..0xDF. Each range is moved down
// to start at -128 so that one signed comparison bounds it.
KORVANE_AVX2 unsigned TextMask(__m256i v) {
  const __m256i ascii = _mm256_add_epi8(v, _mm256_set1_epi8(static_cast<char>(0x80 - 0x20)));
  const __m256i kana = _mm256_add_epi8(v, _mm256_set1_epi8(static_cast<char>(0x80 - 0xA1)));
  const __m256i inAscii = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 0x5F), ascii);
  const __m256i inKana = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 0x3F), kana);
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(inAscii, inKana)));
}

// Moves the kept bytes of each half of x to the front of that half, then stores the low half at
// p and the high half at q. Each store writes eight bytes, kept or not: the next store, or the
// next call, overwrites the excess.
KORVANE_AVX2 void Compact16(__m128i x, unsigned lowMask, unsigned highMask, BYTE* p, BYTE* q) {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kCompactLow[lowMask]));
  const __m128i shuffle =
      _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(&kCompactHigh[highMask])));
  const __m128i packed = _mm_shuffle_epi8(x, shuffle);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
  _mm_storeh_pi(reinterpret_cast<__m64*>(q), _mm_castsi128_ps(packed));
}

// Each group of eight is stored where the kept bytes before it end; the counts are taken from
// the start of the 32 rather than one after the other, which keeps the chain of additions short.
KORVANE_AVX2 BYTE* Compact32(__m256i v, BYTE* p) {
  const unsigned mask = TextMask(v);
  BYTE* const p1 = p + __builtin_popcount(mask & 0xFF);
  BYTE* const p2 = p + __builtin_popcount(mask & 0xFFFF);
  BYTE* const p3 = p + __builtin_popcount(mask & 0xFFFFFF);
  Compact16(_mm256_castsi256_si128(v), mask & 0xFF, mask >> 8 & 0xFF, p, p1);
  Compact16(_mm256_extracti128_si256(v, 1), mask >> 16 & 0xFF, mask >> 24, p2, p3);
  return p + __builtin_popcount(mask);
}

__attribute__((target("avx2,popcnt"))) BYTE* FillTextRoundsAvx2(RandomKernels::Lanes& lanes, BYTE* p, BYTE* pEnd,
                                                                std::uint64_t nMost, std::uint64_t& nRounds) {
  LaneSet a = Load(lanes, 0);
  LaneSet b = Load(lanes, 4);
  std::uint64_t nDone = 0;
  // Two rounds a turn while they fit: fewer loop tests, more work in flight.
  constexpr std::ptrdiff_t kRound = RandomKernels::Lanes::kRoundBytes;
  for (; pEnd - p >= 2 * kRound && nMost - nDone >= 2; nDone += 2) {
    p = Compact32(Next(a), p);
    p = Compact32(Next(b), p);
    p = Compact32(Next(a), p);
    p = Compact32(Next(b), p);
  }
  for (; pEnd - p >= kRound && nDone != nMost; ++nDone) {
    p = Compact32(Next(a), p);
    p = Compact32(Next(b), p);
  }
  Store(lanes, 0, a);
  Store(lanes, 4, b);
  nRounds += nDone;
  return p;
}

constexpr RandomKernels kAvx2{FillRoundsAvx2, FillTextRoundsAvx2};

}  // namespace

const RandomKernels* Avx2RandomKernels() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt")) return nullptr;
  return &kAvx2;
}

#else

const RandomKernels* Avx2RandomKernels() { return nullptr; }

#endif
