#include "engine/CShapedRandom.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/ContentMode.h"
#include "platform/runtime/RandomKernels.h"

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15;
constexpr int kShareBits = 48;
constexpr std::uint64_t kWholeShare = std::uint64_t{1} << kShareBits;
// A copy repeats no stretch shorter than this: short periods look like no real data.
constexpr size_t kMinDistance = 16;

constexpr std::uint64_t Mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

// A number below nRange from a uniform 64-bit one, without a division.
inline std::uint64_t Below(std::uint64_t nRandom, std::uint64_t nRange) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(nRandom) * nRange) >> 64);
}

const RandomKernels& KernelsOf(CRandomStream::Kernels kernels) {
  using enum CRandomStream::Kernels;
  const RandomKernels* const levels[] = {Avx512RandomKernels(), Avx2RandomKernels(), Ssse3RandomKernels()};
  const CRandomStream::Kernels names[] = {Avx512, Avx2, Ssse3};
  bool bReached = kernels == Best;
  for (size_t i = 0; i < std::size(levels); ++i) {
    bReached |= names[i] == kernels;
    if (bReached && levels[i]) return *levels[i];
  }
  return PortableRandomKernels();
}

}  // namespace

bool CShapedRandom::IsAskedFor(const GenerationSettings& settings) {
  return settings.m_nContentMode == ContentRandom && (settings.m_dCompressRatio > 0 || settings.m_dDedupeRatio > 0);
}

CShapedRandom::CShapedRandom(const GenerationSettings& settings, unsigned int nSeed, CRandomStream::Kernels kernels)
    : m_kernels(KernelsOf(kernels)),
      m_nUnit(static_cast<size_t>(settings.m_nDedupeUnit)),
      m_nGranule(std::min(m_nUnit, kPageSize)),
      m_bZeros(settings.m_bCompressWithZeros != FALSE),
      m_nContentKey(Mix64(nSeed + kGolden)),
      m_nRepeatKey(Mix64(nSeed + 2 * kGolden)),
      m_granule(m_nGranule),
      m_literals(m_nGranule) {
  assert(m_nUnit >= kCellSize && std::has_single_bit(m_nUnit) && "a unit of whole cells");
  const size_t nCells = m_nGranule / kCellSize;
  const double nRatio = settings.m_dCompressRatio;
  m_nLiterals = m_nGranule;
  if (nRatio > 1) {
    const auto nBudget = std::llround(static_cast<double>(m_nGranule) / nRatio) -
                         static_cast<long long>(nCells * kCopyCost);
    m_nLiterals = static_cast<size_t>(std::clamp<long long>(nBudget, static_cast<long long>(nCells),
                                                            static_cast<long long>(m_nGranule)));
  }
  m_nShare = kWholeShare;
  if (settings.m_dDedupeRatio > 1) {
    const auto nShare = std::llround(static_cast<double>(kWholeShare) / settings.m_dDedupeRatio);
    m_nShare = static_cast<std::uint64_t>(std::clamp<long long>(nShare, 1, static_cast<long long>(kWholeShare)));
  }
}

size_t CShapedRandom::LiteralsPerPage() const { return m_nLiterals * (kPageSize / m_nGranule); }

double CShapedRandom::BuiltCompressRatio() const {
  const size_t nCells = kPageSize / kCellSize;
  const size_t nLiterals = LiteralsPerPage();
  const size_t nCopyCost = nLiterals == kPageSize ? 0 : nCells * kCopyCost;
  return static_cast<double>(kPageSize) / static_cast<double>(nLiterals + nCopyCost);
}

ULONGLONG CShapedRandom::UnitCount(ULONGLONG nFileSize) const { return (nFileSize + m_nUnit - 1) / m_nUnit; }

ULONGLONG CShapedRandom::DistinctUnits(ULONGLONG nFileSize) const { return DistinctBefore(UnitCount(nFileSize)); }

// ceil(n / D): the distinct contents come evenly, one every D units, so that any stretch of the
// file holds its share of them.
ULONGLONG CShapedRandom::DistinctBefore(ULONGLONG nUnit) const {
  const unsigned __int128 nScaled = static_cast<unsigned __int128>(nUnit) * m_nShare + (kWholeShare - 1);
  return static_cast<ULONGLONG>(nScaled >> kShareBits);
}

ULONGLONG CShapedRandom::ContentOf(ULONGLONG nUnit) const {
  const ULONGLONG nBefore = DistinctBefore(nUnit);
  if (DistinctBefore(nUnit + 1) > nBefore) return nBefore;
  // A repeat takes any earlier content alike, near or far.
  return Below(Mix64(m_nRepeatKey + nUnit * kGolden), nBefore);
}

// Each cell: its share of the granule's random bytes, then a copy of an earlier stretch of the
// granule (or zeros) to its end. Every cell has random bytes of its own, so no aligned stretch of
// a cell or more repeats another except where a whole unit does.
void CShapedRandom::BuildGranule(ULONGLONG nGranule, BYTE* p) {
  const ULONGLONG nPerUnit = m_nUnit / m_nGranule;
  const ULONGLONG nContent = ContentOf(nGranule / nPerUnit);
  const std::uint64_t nKey = Mix64(m_nContentKey ^ Mix64(nContent * kGolden + nGranule % nPerUnit));
  // The literals: the next bytes of eight xoshiro lanes seeded from the key, drawn by the widest
  // vector code there is, as the random stream's own.
  RandomKernels::Lanes lanes;
  std::uint64_t nState = nKey;
  for (auto& words : lanes.s) {
    for (std::uint64_t& word : words) word = Mix64(nState += kGolden);
  }
  constexpr size_t kRound = RandomKernels::Lanes::kRoundBytes;
  if (m_nLiterals == m_nGranule) {
    m_kernels.fillRounds(lanes, p, m_nGranule / kRound);
    return;
  }
  const size_t nCells = m_nGranule / kCellSize;
  for (size_t i = 0; i < nCells; ++i) {
    BYTE* const pCell = p + i * kCellSize;
    const size_t nLiterals = m_nLiterals * (i + 1) / nCells - m_nLiterals * i / nCells;
    // Whole rounds in place: what passes the literals is overwritten below, or by the next cell.
    const size_t nRounds = (nLiterals + kRound - 1) / kRound;
    if (i + 1 < nCells || nRounds * kRound <= kCellSize) {
      m_kernels.fillRounds(lanes, pCell, nRounds);
    } else {
      m_kernels.fillRounds(lanes, m_literals.data(), nRounds);
      std::memcpy(pCell, m_literals.data(), nLiterals);
    }
    size_t nLeft = kCellSize - nLiterals;
    if (nLeft == 0) continue;
    BYTE* pTo = pCell + nLiterals;
    if (m_bZeros) {
      std::memset(pTo, 0, nLeft);
      continue;
    }
    const size_t nBefore = nLiterals;
    const size_t nLeast = std::min(std::max(kMinDistance, nBefore / 2), nBefore);
    const size_t nDistance = nLeast + Below(Mix64(nKey ^ (i + 1) * kGolden), nBefore - nLeast + 1);
    // A copy that overlaps its source repeats it, as a compressor's copy does: what is laid
    // repeats the distance's bytes as well, so each piece can take twice the one before.
    const BYTE* const pFrom = pTo - nDistance;
    for (size_t nPeriodic = nDistance; nLeft > 0;) {
      const size_t nTake = std::min(nLeft, nPeriodic);
      std::memcpy(pTo, pFrom, nTake);
      pTo += nTake;
      nLeft -= nTake;
      nPeriodic += nTake;
    }
  }
}

void CShapedRandom::Read(ULONGLONG nOffset, BYTE* p, size_t nCount) {
  while (nCount > 0) {
    const ULONGLONG nGranule = nOffset / m_nGranule;
    const size_t nWithin = static_cast<size_t>(nOffset % m_nGranule);
    const size_t nTake = std::min(nCount, m_nGranule - nWithin);
    if (nTake == m_nGranule) {
      BuildGranule(nGranule, p);
    } else {
      if (m_nBuiltGranule != nGranule) BuildGranule(nGranule, m_granule.data());
      m_nBuiltGranule = nGranule;
      std::memcpy(p, m_granule.data() + nWithin, nTake);
    }
    p += nTake;
    nOffset += nTake;
    nCount -= nTake;
  }
}
