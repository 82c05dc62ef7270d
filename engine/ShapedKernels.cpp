#include "engine/ShapedKernels.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/runtime/RandomKernels.h"
#include "platform/runtime/XoshiroStep.h"

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15;
constexpr std::size_t kRound = RandomKernels::Lanes::kRoundBytes;
constexpr std::size_t kCellSize = ShapedKernels::kCellSize;
constexpr std::size_t kMaxCells = ShapedKernels::kMaxCells;
// A copy repeats no stretch shorter than this: short periods look like no real data.
constexpr std::size_t kMinDistance = 16;
constexpr std::size_t kChunk = 64;

// Eight words side by side, in the compiler's vector types: it turns them into the instructions
// of each function's target, so one body serves every level.
using Words = std::uint64_t __attribute__((vector_size(64)));

#define KORVANE_INLINE __attribute__((always_inline)) inline

// A chunk moved in two 32-byte vector values, which each level's target lays in its registers:
// GCC lays a memcpy of 64 bytes, or a 64-byte vector, in 16-byte moves even with AVX2.
using Half = BYTE __attribute__((vector_size(32), aligned(1), may_alias));

KORVANE_INLINE void CopyChunk(BYTE* pTo, const BYTE* pFrom) {
  const Half low = *reinterpret_cast<const Half*>(pFrom);
  const Half high = *reinterpret_cast<const Half*>(pFrom + 32);
  *reinterpret_cast<Half*>(pTo) = low;
  *reinterpret_cast<Half*>(pTo + 32) = high;
}

KORVANE_INLINE void Mix64(Words& z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  z ^= z >> 31;
}

// A number below nRange from a uniform 64-bit one, without a division.
KORVANE_INLINE std::size_t Below(std::uint64_t nRandom, std::uint64_t nRange) {
  return static_cast<std::size_t>((static_cast<unsigned __int128>(nRandom) * nRange) >> 64);
}

KORVANE_INLINE std::uint64_t Mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

// The random stream's eight xoshiro256** lanes, drawn here rather than by its kernels: a call per
// cell would store and reload their state each time, which costs a page of few literals more than
// its draws do, and keeps the next page's seeding from running beside them. V holds a word of all
// eight lanes, or of four with a second set beside it, as the level's registers are wide.
template <class V>
struct LaneWords {
  static constexpr std::size_t kSets = kRound / sizeof(V);
  V s0[kSets], s1[kSets], s2[kSets], s3[kSets];
};

template <class V>
KORVANE_INLINE void LoadLanes(const RandomKernels::Lanes& lanes, LaneWords<V>& l) {
  for (std::size_t h = 0; h < LaneWords<V>::kSets; ++h) {
    std::memcpy(&l.s0[h], &lanes.s[0][h * sizeof(V) / 8], sizeof(V));
    std::memcpy(&l.s1[h], &lanes.s[1][h * sizeof(V) / 8], sizeof(V));
    std::memcpy(&l.s2[h], &lanes.s[2][h * sizeof(V) / 8], sizeof(V));
    std::memcpy(&l.s3[h], &lanes.s[3][h * sizeof(V) / 8], sizeof(V));
  }
}

template <class V>
KORVANE_INLINE void DrawRounds(LaneWords<V>& l, BYTE* p, std::size_t nRounds) {
  for (; nRounds != 0; --nRounds, p += kRound) {
    for (std::size_t h = 0; h < LaneWords<V>::kSets; ++h) {
      V result;
      XoshiroStep(result, l.s0[h], l.s1[h], l.s2[h], l.s3[h]);
      std::memcpy(p + h * sizeof(V), &result, sizeof(V));
    }
  }
}

// What a page is drawn from: its lanes' first state and its cells' distance draws.
struct Seeds {
  RandomKernels::Lanes lanes;
  std::uint64_t cellDraws[kMaxCells];
};

// Seeding is split into steps laid between the current page's cells: the next page's seeds do
// not depend on them, so they run beside that work instead of before the page.
constexpr std::size_t kSeedSteps = 8;

// How a level mixes seed words: eight at a time with AVX-512's multiply of 64-bit words; one by
// one; or four at a time with the multiply emulated, which AVX2 does where the fill leaves its
// vector units idle (pages of few literals) and mixes one by one beside a long fill.
enum class Mixing { kVector, kScalar, kEmulated };

using Words4 = std::uint64_t __attribute__((vector_size(32)));

KORVANE_INLINE void Mix64(Words4& z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  z ^= z >> 31;
}

// Lane word s[k][j] is splitmix64 step 8k + j + 1 from the key; cell i's distance is drawn from
// the key's twin sequence, step i + 1. Step c mixes lane words 4c to 4c + 3 and cell c's draw,
// or with kVector lane words s[c] and at step 4 the draws.
template <Mixing kMixing>
KORVANE_INLINE void SeedStep(std::uint64_t nKey, Seeds& seeds, std::size_t c, std::size_t nDraws) {
  if constexpr (kMixing == Mixing::kVector) {
    const Words steps = Words{1, 2, 3, 4, 5, 6, 7, 8} * kGolden;
    if (c < 4) {
      Words words = nKey + static_cast<std::uint64_t>(8 * c) * kGolden + steps;
      Mix64(words);
      std::memcpy(seeds.lanes.s[c], &words, sizeof words);
    } else if (c == 4 && nDraws > 0) {
      Words draws = nKey ^ steps;
      Mix64(draws);
      std::memcpy(seeds.cellDraws, &draws, sizeof draws);
    }
    return;
  }
  std::uint64_t* const pWords = &seeds.lanes.s[c / 2][c % 2 * 4];
  if constexpr (kMixing == Mixing::kEmulated) {
    Words4 words = nKey + (4 * c + 1) * kGolden + Words4{0, 1, 2, 3} * kGolden;
    Mix64(words);
    std::memcpy(pWords, &words, sizeof words);
  } else {
    for (std::uint64_t j = 0; j < 4; ++j) pWords[j] = Mix64(nKey + (4 * c + j + 1) * kGolden);
  }
  if (c < nDraws) seeds.cellDraws[c] = Mix64(nKey ^ (c + 1) * kGolden);
}

// Copies of the period [pFrom, pFrom + nDistance) side by side from pTo until a chunk is laid, for
// a period of kPiece to 2 · kPiece bytes: each copy is two pieces that overlap, read once.
template <std::size_t kPiece>
KORVANE_INLINE void LayPeriods(BYTE* pTo, const BYTE* pFrom, std::size_t nDistance) {
  BYTE head[kPiece], tail[kPiece];
  std::memcpy(head, pFrom, kPiece);
  std::memcpy(tail, pFrom + nDistance - kPiece, kPiece);
  for (std::size_t nAt = 0; nAt < kChunk; nAt += nDistance) {
    std::memcpy(pTo + nAt, head, kPiece);
    std::memcpy(pTo + nAt + nDistance - kPiece, tail, kPiece);
  }
}

// The first chunk of a copy that overlaps its source nDistance bytes back: the bytes before pTo
// repeated, as a compressor's copy is, up to a chunk or the copy's end. Periods short enough to
// fit twice in a chunk leave the copy long before its end, so the copies of them may pass the chunk.
KORVANE_INLINE void LayFirstChunk(BYTE* pTo, std::size_t nDistance, std::size_t nCount) {
  const BYTE* const pFrom = pTo - nDistance;
  if (nCount >= kChunk) {
    if (nDistance >= kChunk) {
      CopyChunk(pTo, pFrom);
      return;
    }
    if (nDistance >= kChunk / 2) return LayPeriods<kChunk / 2>(pTo, pFrom, nDistance);
    if (nDistance >= kChunk / 4) return LayPeriods<kChunk / 4>(pTo, pFrom, nDistance);
  }
  // A whole number of periods each time, doubled.
  const std::size_t nFirst = std::min(nCount, kChunk);
  std::size_t nDone = std::min(nFirst, nDistance);
  std::memcpy(pTo, pFrom, nDone);
  while (nDone < nFirst) {
    const std::size_t nTake = std::min(nDone, nFirst - nDone);
    std::memcpy(pTo + nDone, pTo, nTake);
    nDone += nTake;
  }
}

// The rest of that copy, a chunk at a time: the chunk at k is the stretch k mod nDistance into
// the bytes from pTo - nDistance, which the first chunk has already extended past pTo far enough.
KORVANE_INLINE void LayOtherChunks(BYTE* pTo, std::size_t nDistance, std::size_t nCount) {
  if (nCount <= kChunk) return;
  const BYTE* const pPeriod = pTo - nDistance;
  const std::size_t nStep = nDistance > kChunk ? kChunk : kChunk % nDistance;
  std::size_t nPhase = nStep;
  std::size_t nDone = kChunk;
  for (; nDone + kChunk <= nCount; nDone += kChunk) {
    CopyChunk(pTo + nDone, pPeriod + nPhase);
    nPhase += nStep;
    nPhase -= nPhase >= nDistance ? nDistance : 0;
  }
  if (nDone == nCount) return;
  // The last chunk ends at the end, over bytes already laid the same.
  std::size_t nBack = nDone - (nCount - kChunk);
  if (nBack >= nDistance) nBack %= nDistance;
  nPhase += nPhase >= nBack ? 0 : nDistance;
  CopyChunk(pTo + nCount - kChunk, pPeriod + (nPhase - nBack));
}

// Each cell: its share of the page's random bytes, then a copy that overlaps its source a
// distance back, or zeros, to its end. Every cell has random bytes of its own, so no aligned
// stretch of a cell or more repeats another except where a whole unit does.
//
// In passes over the cells, so that no read waits for a write just before it: the literals of
// every cell; then each copy's first chunk, from the literals; then the rest of every copy, read
// from the literals and the first chunk. pNext, where not null, is seeded from nNextKey between
// the cells.
template <Mixing kMixing>
KORVANE_INLINE void LayPage(Seeds& seeds, const ShapedKernels::Page& page, BYTE* p, BYTE* pSpare,
                            std::uint64_t nNextKey, Seeds* pNext) {
  const std::size_t nCells = page.nCells;
  const std::size_t nDraws = page.bAllLiterals || page.bZeros ? 0 : nCells;
  std::size_t nStep = 0;
  const auto seedNext = [&](std::size_t nCellsDone) {
    if (!pNext) return;
    for (const std::size_t nTo = kSeedSteps * nCellsDone / nCells; nStep < nTo; ++nStep) {
      SeedStep<kMixing>(nNextKey, *pNext, nStep, nDraws);
    }
  };
  LaneWords<std::conditional_t<kMixing == Mixing::kVector, Words, Words4>> lanes;
  LoadLanes(seeds.lanes, lanes);
  if (page.bAllLiterals) {
    for (std::size_t i = 0; i < nCells; ++i) {
      DrawRounds(lanes, p + i * kCellSize, kCellSize / kRound);
      seedNext(i + 1);
    }
    return;
  }
  const std::size_t(&literals)[kMaxCells] = page.literals;
  for (std::size_t i = 0; i < nCells; ++i) {
    BYTE* const pCell = p + i * kCellSize;
    const std::size_t nLiterals = literals[i];
    // Whole rounds in place: what passes the literals is overwritten below, or by the next cell.
    const std::size_t nRounds = (nLiterals + kRound - 1) / kRound;
    if (i + 1 < nCells || nRounds * kRound <= kCellSize) {
      DrawRounds(lanes, pCell, nRounds);
    } else {
      DrawRounds(lanes, pSpare, nRounds);
      std::memcpy(pCell, pSpare, nLiterals);
    }
    seedNext(i + 1);
  }
  if (page.bZeros) {
    for (std::size_t i = 0; i < nCells; ++i) std::memset(p + i * kCellSize + literals[i], 0, kCellSize - literals[i]);
    return;
  }
  std::size_t distances[kMaxCells];
  for (std::size_t i = 0; i < nCells; ++i) {
    const std::size_t nBefore = literals[i];
    const std::size_t nLeast = std::min(std::max(kMinDistance, nBefore / 2), nBefore);
    distances[i] = nLeast + Below(seeds.cellDraws[i], nBefore - nLeast + 1);
    LayFirstChunk(p + i * kCellSize + nBefore, distances[i], kCellSize - nBefore);
  }
  for (std::size_t i = 0; i < nCells; ++i) {
    LayOtherChunks(p + i * kCellSize + literals[i], distances[i], kCellSize - literals[i]);
  }
}

// Each page's seeds are mixed while the page before it is laid.
template <Mixing kMixing>
KORVANE_INLINE void LayPages(const std::uint64_t* keys, std::size_t nPages, const ShapedKernels::Page& page, BYTE* p,
                             BYTE* pSpare) {
  if (nPages == 0) return;
  Seeds seeds[2];
  const std::size_t nDraws = page.bAllLiterals || page.bZeros ? 0 : page.nCells;
  for (std::size_t c = 0; c < kSeedSteps; ++c) SeedStep<kMixing>(keys[0], seeds[0], c, nDraws);
  for (std::size_t i = 0; i < nPages; ++i, p += page.nLength) {
    const bool bLast = i + 1 == nPages;
    LayPage<kMixing>(seeds[i % 2], page, p, pSpare, bLast ? 0 : keys[i + 1], bLast ? nullptr : &seeds[(i + 1) % 2]);
  }
}

#if defined(__x86_64__)

__attribute__((target("avx512f,avx512dq"))) void LayPagesAvx512(const std::uint64_t* keys, std::size_t nPages,
                                                                const ShapedKernels::Page& page, BYTE* p,
                                                                BYTE* pSpare) {
  LayPages<Mixing::kVector>(keys, nPages, page, p, pSpare);
}

__attribute__((target("avx2"))) void LayPagesAvx2(const std::uint64_t* keys, std::size_t nPages,
                                                  const ShapedKernels::Page& page, BYTE* p, BYTE* pSpare) {
  if (page.bFewLiterals) return LayPages<Mixing::kEmulated>(keys, nPages, page, p, pSpare);
  LayPages<Mixing::kScalar>(keys, nPages, page, p, pSpare);
}

#endif

void LayPagesPortable(const std::uint64_t* keys, std::size_t nPages, const ShapedKernels::Page& page, BYTE* p,
                      BYTE* pSpare) {
  LayPages<Mixing::kScalar>(keys, nPages, page, p, pSpare);
}

constexpr ShapedKernels kPortable{LayPagesPortable};

}  // namespace

ShapedKernels::Page::Page(std::size_t nLength, std::size_t nLiterals, bool bZeros)
    : nLength(nLength),
      nCells(nLength / kCellSize),
      bAllLiterals(nLiterals == nLength),
      bFewLiterals(nCells == 1 || 2 * nLiterals <= nLength),
      bZeros(bZeros) {
  for (std::size_t i = 0; i < nCells; ++i) literals[i] = nLiterals * (i + 1) / nCells - nLiterals * i / nCells;
}

const ShapedKernels& ShapedKernelsFor(CRandomStream::Kernels kernels) {
#if defined(__x86_64__)
  static constexpr ShapedKernels kAvx512{LayPagesAvx512};
  static constexpr ShapedKernels kAvx2{LayPagesAvx2};
  using enum CRandomStream::Kernels;
  switch (CRandomStream::Resolve(kernels)) {
    case Avx512:
      // Every processor with the random stream's AVX-512 has DQ too; one without takes AVX2's.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512dq") ? kAvx512 : kAvx2;
    case Avx2:
      return kAvx2;
    default:
      break;
  }
#else
  static_cast<void>(kernels);
#endif
  return kPortable;
}
