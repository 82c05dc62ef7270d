#include "platform/runtime/RandomKernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "platform/runtime/TextCompaction.h"
#include "platform/runtime/XoshiroStep.h"

#define KORVANE_SSSE3 __attribute__((target("ssse3,popcnt"), always_inline)) inline

namespace {

// Two lanes side by side: each register holds one word of the state of lanes j and j + 1.
struct LanePair {
  __m128i s0, s1, s2, s3;
};

// The registers as unsigned words for the step, whose right shifts must bring in zeros.
using Words = std::uint64_t __attribute__((vector_size(16)));

KORVANE_SSSE3 __m128i Next(LanePair& l) {
  Words s0 = reinterpret_cast<Words>(l.s0), s1 = reinterpret_cast<Words>(l.s1);
  Words s2 = reinterpret_cast<Words>(l.s2), s3 = reinterpret_cast<Words>(l.s3);
  Words result;
  XoshiroStep(result, s0, s1, s2, s3);
  l = {reinterpret_cast<__m128i>(s0), reinterpret_cast<__m128i>(s1), reinterpret_cast<__m128i>(s2),
       reinterpret_cast<__m128i>(s3)};
  return reinterpret_cast<__m128i>(result);
}

KORVANE_SSSE3 __m128i LoadWord(const RandomKernels::Lanes& lanes, int k, int firstLane) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(&lanes.s[k][firstLane]));
}

KORVANE_SSSE3 void StoreWord(RandomKernels::Lanes& lanes, int k, int firstLane, __m128i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(&lanes.s[k][firstLane]), v);
}

KORVANE_SSSE3 LanePair Load(const RandomKernels::Lanes& lanes, int firstLane) {
  return {LoadWord(lanes, 0, firstLane), LoadWord(lanes, 1, firstLane), LoadWord(lanes, 2, firstLane),
          LoadWord(lanes, 3, firstLane)};
}

KORVANE_SSSE3 void Store(RandomKernels::Lanes& lanes, int firstLane, const LanePair& l) {
  StoreWord(lanes, 0, firstLane, l.s0);
  StoreWord(lanes, 1, firstLane, l.s1);
  StoreWord(lanes, 2, firstLane, l.s2);
  StoreWord(lanes, 3, firstLane, l.s3);
}

// The eight lanes as four pairs, every pair kept in registers for the whole call.
struct AllLanes {
  LanePair a, b, c, d;
};

KORVANE_SSSE3 AllLanes LoadAll(const RandomKernels::Lanes& lanes) {
  return {Load(lanes, 0), Load(lanes, 2), Load(lanes, 4), Load(lanes, 6)};
}

KORVANE_SSSE3 void StoreAll(RandomKernels::Lanes& lanes, const AllLanes& all) {
  Store(lanes, 0, all.a);
  Store(lanes, 2, all.b);
  Store(lanes, 4, all.c);
  Store(lanes, 6, all.d);
}

__attribute__((target("ssse3,popcnt"))) void FillRoundsSsse3(RandomKernels::Lanes& lanes, BYTE* p,
                                                             std::size_t nRounds) {
  AllLanes all = LoadAll(lanes);
  for (; nRounds != 0; --nRounds, p += RandomKernels::Lanes::kRoundBytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), Next(all.a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), Next(all.b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), Next(all.c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), Next(all.d));
  }
  StoreAll(lanes, all);
}

// A bit per byte: set where the byte lies in 0x20..0x7E or 0xA1..0xDF. Each range is moved down
// to start at -128 so that one signed comparison bounds it.
KORVANE_SSSE3 unsigned TextMask(__m128i v) {
  const __m128i ascii = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - 0x20)));
  const __m128i kana = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - 0xA1)));
  const __m128i inAscii = _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 0x5F), ascii);
  const __m128i inKana = _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 0x3F), kana);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(inAscii, inKana)));
}

// Moves the kept bytes of each half of v to the front of that half and stores the halves where
// the kept bytes before each end. Each store writes eight bytes, kept or not: the next store, or
// the next call, overwrites the excess.
KORVANE_SSSE3 BYTE* Compact16(__m128i v, BYTE* p) {
  const unsigned mask = TextMask(v);
  const unsigned lowMask = mask & 0xFF, highMask = mask >> 8;
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kCompactLow[lowMask]));
  const __m128i shuffle =
      _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(&kCompactHigh[highMask])));
  const __m128i packed = _mm_shuffle_epi8(v, shuffle);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
  _mm_storeh_pi(reinterpret_cast<__m64*>(p + __builtin_popcount(lowMask)), _mm_castsi128_ps(packed));
  return p + __builtin_popcount(mask);
}

__attribute__((target("ssse3,popcnt"))) BYTE* FillTextRoundsSsse3(RandomKernels::Lanes& lanes, BYTE* p, BYTE* pEnd,
                                                                  std::uint64_t nMost, std::uint64_t& nRounds) {
  AllLanes all = LoadAll(lanes);
  std::uint64_t nDone = 0;
  for (; pEnd - p >= static_cast<std::ptrdiff_t>(RandomKernels::Lanes::kRoundBytes) && nDone != nMost; ++nDone) {
    p = Compact16(Next(all.a), p);
    p = Compact16(Next(all.b), p);
    p = Compact16(Next(all.c), p);
    p = Compact16(Next(all.d), p);
  }
  StoreAll(lanes, all);
  nRounds += nDone;
  return p;
}

constexpr RandomKernels kSsse3{FillRoundsSsse3, FillTextRoundsSsse3};

}  // namespace

const RandomKernels* Ssse3RandomKernels() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("ssse3") || !__builtin_cpu_supports("popcnt")) return nullptr;
  return &kSsse3;
}

#else

const RandomKernels* Ssse3RandomKernels() { return nullptr; }

#endif
