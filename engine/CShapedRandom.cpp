#include "engine/CShapedRandom.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#include "engine/ContentMode.h"

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15;
constexpr int kShareBits = 48;
constexpr std::uint64_t kWholeShare = std::uint64_t{1} << kShareBits;
// A copy repeats no stretch shorter than this: short periods look like no real data.
constexpr size_t kMinDistance = 16;
constexpr size_t kWordsPerCell = CShapedRandom::kCellSize / 8;

constexpr std::uint64_t Mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

// Word j of a counter-based stream: any word is reached at once, and one multiply makes each.
inline std::uint64_t Word(std::uint64_t nKey, std::uint64_t j) {
  const std::uint64_t s = nKey + (j + 1) * 0xA0761D6478BD642F;
  const unsigned __int128 product = static_cast<unsigned __int128>(s ^ 0xE7037ED1A0B428DB) * s;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

bool CShapedRandom::IsAskedFor(const GenerationSettings& settings) {
  return settings.m_nContentMode == ContentRandom && (settings.m_dCompressRatio > 0 || settings.m_dDedupeRatio > 0);
}

CShapedRandom::CShapedRandom(const GenerationSettings& settings, unsigned int nSeed)
    : m_nUnit(static_cast<size_t>(settings.m_nDedupeUnit)),
      m_nGranule(std::min(m_nUnit, kPageSize)),
      m_bZeros(settings.m_bCompressWithZeros != FALSE),
      m_nContentKey(Mix64(nSeed + kGolden)),
      m_nRepeatKey(Mix64(nSeed + 2 * kGolden)),
      m_granule(m_nGranule) {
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
  return Mix64(m_nRepeatKey + nUnit * kGolden) % nBefore;
}

// Each cell: its share of the granule's random bytes, then a copy of an earlier stretch of the
// granule (or zeros) to its end. Every cell has random bytes of its own, so no aligned stretch of
// a cell or more repeats another except where a whole unit does.
void CShapedRandom::BuildGranule(ULONGLONG nGranule, BYTE* p) const {
  const ULONGLONG nPerUnit = m_nUnit / m_nGranule;
  const ULONGLONG nContent = ContentOf(nGranule / nPerUnit);
  const std::uint64_t nKey = Mix64(m_nContentKey ^ Mix64(nContent * kGolden + nGranule % nPerUnit));
  const size_t nCells = m_nGranule / kCellSize;
  for (size_t i = 0; i < nCells; ++i) {
    BYTE* const pCell = p + i * kCellSize;
    const size_t nLiterals = m_nLiterals * (i + 1) / nCells - m_nLiterals * i / nCells;
    // Whole words: what passes the literals lies inside the cell and is overwritten below.
    for (size_t j = 0; j * 8 < nLiterals; ++j) {
      const std::uint64_t nWord = Word(nKey, i * kWordsPerCell + j);
      std::memcpy(pCell + j * 8, &nWord, 8);
    }
    size_t nLeft = kCellSize - nLiterals;
    if (nLeft == 0) continue;
    BYTE* pTo = pCell + nLiterals;
    if (m_bZeros) {
      std::memset(pTo, 0, nLeft);
      continue;
    }
    const size_t nBefore = nLiterals;
    const size_t nLeast = std::min(kMinDistance, nBefore);
    const size_t nDistance = nLeast + Word(nKey, nCells * kWordsPerCell + i) % (nBefore - nLeast + 1);
    // A copy that overlaps its source repeats it, as a compressor's copy does.
    for (const BYTE* pFrom = pTo - nDistance; nLeft > 0;) {
      const size_t nTake = std::min(nLeft, nDistance);
      std::memcpy(pTo, pFrom, nTake);
      pTo += nTake;
      pFrom += nTake;
      nLeft -= nTake;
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
