#include "engine/CShapedRandom.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/ContentMode.h"
#include "platform/runtime/RandomKernels.h"
#include "platform/runtime/SplitMix.h"

namespace {

using splitmix::Below;
using splitmix::kGolden;
using splitmix::Mix64;

constexpr int kShareBits = 48;
constexpr std::uint64_t kWholeShare = std::uint64_t{1} << kShareBits;

}  // namespace

bool CShapedRandom::IsAskedFor(const GenerationSettings& settings) {
  return settings.m_nContentMode == ContentRandom && (settings.m_dCompressRatio > 0 || settings.m_dDedupeRatio > 0);
}

CShapedRandom::CShapedRandom(const GenerationSettings& settings, unsigned int nSeed, CRandomStream::Kernels kernels)
    : m_shapedKernels(ShapedKernelsFor(kernels)),
      m_nUnit(static_cast<size_t>(settings.m_nDedupeUnit)),
      m_nGranule(std::min(m_nUnit, kPageSize)),
      m_bZeros(settings.m_bCompressWithZeros != FALSE),
      m_nContentKey(Mix64(nSeed + kGolden)),
      m_nRepeatKey(Mix64(nSeed + 2 * kGolden)),
      m_granule(m_nGranule),
      m_spare(kCellSize + RandomKernels::Lanes::kRoundBytes) {
  assert(m_nUnit >= kCellSize && std::has_single_bit(m_nUnit) && "a unit of whole cells");
  m_nLiterals = LiteralsPerGranule(m_nGranule, settings.m_dCompressRatio);
  m_page = ShapedKernels::Page(m_nGranule, m_nLiterals, m_bZeros);
  m_nShare = kWholeShare;
  if (settings.m_dDedupeRatio > 1) {
    const auto nShare = std::llround(static_cast<double>(kWholeShare) / settings.m_dDedupeRatio);
    m_nShare = static_cast<std::uint64_t>(std::clamp<long long>(nShare, 1, static_cast<long long>(kWholeShare)));
  }
}

size_t CShapedRandom::LiteralsPerGranule(size_t nGranule, double nRatio) {
  if (nRatio <= 1) return nGranule;
  const size_t nCells = nGranule / kCellSize;
  const auto nBudget =
      std::llround(static_cast<double>(nGranule) / nRatio) - static_cast<long long>(nCells * kCopyCost);
  return static_cast<size_t>(
      std::clamp<long long>(nBudget, static_cast<long long>(nCells), static_cast<long long>(nGranule)));
}

size_t CShapedRandom::LiteralsPerUnit(const GenerationSettings& settings) {
  const size_t nUnit = static_cast<size_t>(settings.m_nDedupeUnit);
  const size_t nGranule = std::min(nUnit, kPageSize);
  return LiteralsPerGranule(nGranule, settings.m_dCompressRatio) * (nUnit / nGranule);
}

bool CShapedRandom::KeepsUnitsDistinct(const GenerationSettings& settings) {
  return settings.m_dDedupeRatio <= 0 || LiteralsPerUnit(settings) >= kFewestUnitLiterals;
}

size_t CShapedRandom::LiteralsPerPage() const { return m_nLiterals * (kPageSize / m_nGranule); }

double CShapedRandom::BuiltCompressRatio() const {
  const size_t nCells = kPageSize / kCellSize;
  const size_t nLiterals = LiteralsPerPage();
  const size_t nCopyCost = nLiterals == kPageSize ? 0 : nCells * kCopyCost;
  return static_cast<double>(kPageSize) / static_cast<double>(nLiterals + nCopyCost);
}

ULONGLONG CShapedRandom::UnitCount(ULONGLONG nFileSize) const { return (nFileSize + m_nUnit - 1) / m_nUnit; }

ULONGLONG CShapedRandom::DistinctUnits(ULONGLONG nFileSize) const {
  return DistinctBefore(nFileSize / m_nUnit) + (nFileSize % m_nUnit != 0 ? 1 : 0);
}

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

std::uint64_t CShapedRandom::KeyOf(ULONGLONG nGranule) const {
  const ULONGLONG nPerUnit = m_nUnit / m_nGranule;
  const ULONGLONG nContent = ContentOf(nGranule / nPerUnit);
  return Mix64(m_nContentKey ^ Mix64(nContent * kGolden + nGranule % nPerUnit));
}

void CShapedRandom::Read(ULONGLONG nOffset, BYTE* p, size_t nCount) {
  while (nCount > 0) {
    const ULONGLONG nGranule = nOffset / m_nGranule;
    const size_t nWithin = static_cast<size_t>(nOffset % m_nGranule);
    size_t nTake = 0;
    if (nWithin == 0 && nCount >= m_nGranule) {
      // Keyed ahead, so that the kernels seed each granule while they lay the one before.
      std::uint64_t keys[kKeysAhead];
      const size_t nWhole = std::min(nCount / m_nGranule, kKeysAhead);
      for (size_t i = 0; i < nWhole; ++i) keys[i] = KeyOf(nGranule + i);
      m_shapedKernels.layPages(keys, nWhole, m_page, p, m_spare.data());
      nTake = nWhole * m_nGranule;
    } else {
      nTake = std::min(nCount, m_nGranule - nWithin);
      if (m_nBuiltGranule != nGranule) {
        const std::uint64_t nKey = KeyOf(nGranule);
        m_shapedKernels.layPages(&nKey, 1, m_page, m_granule.data(), m_spare.data());
      }
      m_nBuiltGranule = nGranule;
      std::memcpy(p, m_granule.data() + nWithin, nTake);
    }
    p += nTake;
    nOffset += nTake;
    nCount -= nTake;
  }
}
