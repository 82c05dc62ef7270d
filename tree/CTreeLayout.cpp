#include "tree/CTreeLayout.h"

#include <array>
#include <bit>
#include <cstdio>

#include "platform/runtime/SplitMix.h"

namespace {

using u128 = unsigned __int128;

constexpr ULONGLONG kLargestFolders = ULONGLONG{1} << 62;
constexpr ULONGLONG kLargestProfileSet = 1000000000;
constexpr ULONGLONG kMostProfileFolders = 10000000;
constexpr ULONGLONG kMostGenerations = 1000000;

// A line of SHA256SUMS: the digest, two spaces, the path and its line break.
ULONGLONG LineLength(size_t nPath) { return 64 + 2 + nPath + 1; }

int DigitsOf(ULONGLONG n) {
  int nDigits = 1;
  for (; n >= 10; n /= 10) ++nDigits;
  return nDigits;
}

CString Padded(ULONGLONG n, int nDigits) {
  char sz[32];
  std::snprintf(sz, sizeof sz, "%0*llu", nDigits, static_cast<unsigned long long>(n));
  return sz;
}

// Fixed point with 62 fraction bits: values in [1, 2) and their products fit 64 bits.
constexpr int kFraction = 62;
constexpr std::uint64_t kOne = std::uint64_t{1} << kFraction;

std::uint64_t SquareRoot(u128 n) {
  u128 nRoot = 0;
  u128 nBit = u128{1} << 126;
  while (nBit > n) nBit >>= 2;
  while (nBit != 0) {
    if (n >= nRoot + nBit) {
      n -= nRoot + nBit;
      nRoot = (nRoot >> 1) + nBit;
    } else {
      nRoot >>= 1;
    }
    nBit >>= 2;
  }
  return static_cast<std::uint64_t>(nRoot);
}

// 2^(2^-k) for k = 1..32, by repeated integer square roots: the same bits on every machine.
const std::array<std::uint64_t, 33>& RootsOfTwo() {
  static const std::array<std::uint64_t, 33> roots = [] {
    std::array<std::uint64_t, 33> r{};
    r[0] = 2 * kOne;
    for (int k = 1; k <= 32; ++k) r[k] = SquareRoot(static_cast<u128>(r[k - 1]) << kFraction);
    return r;
  }();
  return roots;
}

// log2(n) with 32 fraction bits, n >= 1.
std::uint64_t Log2(std::uint64_t n) {
  const int nWhole = 63 - std::countl_zero(n);
  std::uint64_t m = nWhole <= kFraction ? n << (kFraction - nWhole) : n >> (nWhole - kFraction);
  std::uint64_t nLog = static_cast<std::uint64_t>(nWhole) << 32;
  for (int nBit = 31; nBit >= 0; --nBit) {
    m = static_cast<std::uint64_t>((static_cast<u128>(m) * m) >> kFraction);
    if (m >= 2 * kOne) {
      m >>= 1;
      nLog |= std::uint64_t{1} << nBit;
    }
  }
  return nLog;
}

// 2^x for x with 32 fraction bits, as an integer (rounded down), saturating.
u128 Exp2(std::uint64_t x) {
  const int nWhole = static_cast<int>(x >> 32);
  const auto& roots = RootsOfTwo();
  std::uint64_t r = kOne;
  for (int k = 1; k <= 32; ++k) {
    if (x >> (32 - k) & 1) r = static_cast<std::uint64_t>((static_cast<u128>(r) * roots[k]) >> kFraction);
  }
  if (nWhole >= 127 - kFraction) return ~u128{0};
  return nWhole >= kFraction ? static_cast<u128>(r) << (nWhole - kFraction) : r >> (kFraction - nWhole);
}

}  // namespace

std::uint64_t CTreeLayout::SplitMix64(std::uint64_t nSeed, std::uint64_t k) {
  return splitmix::Mix64(nSeed + k * splitmix::kGolden);
}

ULONGLONG CTreeLayout::DrawSize(std::uint64_t nBits, ULONGLONG nMin, ULONGLONG nMax, SizeSpread spread) {
  if (nMin >= nMax) return nMin;
  if (spread == SizeSpread::Uniform) {
    return nMin + static_cast<ULONGLONG>((static_cast<u128>(nBits) * (nMax - nMin + 1)) >> 64);
  }
  const std::uint64_t nLow = Log2(nMin);
  const std::uint64_t nHigh = Log2(nMax + 1);
  // Too narrow a range for the logarithm's bits to tell its sizes apart: about even there anyway.
  if (nHigh - nLow < 1u << 16) return DrawSize(nBits, nMin, nMax, SizeSpread::Uniform);
  const std::uint64_t nLog = nLow + static_cast<std::uint64_t>((static_cast<u128>(nHigh - nLow) * (nBits >> 32)) >> 32);
  const u128 nSize = Exp2(nLog);
  if (nSize < nMin) return nMin;
  return nSize > nMax ? nMax : static_cast<ULONGLONG>(nSize);
}

CString CTreeLayout::Check(const TreeSettings& s) {
  if (s.m_nFiles < 1) return "--files: a set has at least one file";
  if (s.m_pProfile) {
    // Its table of folders is built in memory, about 100 bytes a folder while it is drawn.
    if (s.m_nFiles > kLargestProfileSet) return "--files: a set drawn from a profile has at most 1000000000 files";
    if (const ULONGLONG nFolders = CProfileLayout::FoldersFor(*s.m_pProfile, s.m_nFiles);
        nFolders > kMostProfileFolders) {
      return "--files: the set would have " + std::to_string(nFolders) +
             " folders (N over the profile's mean files per folder); a set drawn from a profile has at most 10000000";
    }
    if (const CString strWrong = CheckChanges(s); !strWrong.empty()) return strWrong;
    return CheckInput(s);
  }
  if (s.m_nMinSize < 1) return "--size: a file has at least one byte";
  if (s.m_nMinSize > s.m_nMaxSize) return "--size: the smallest size is larger than the largest";
  if (s.m_nMaxSize > static_cast<ULONGLONG>(INT64_MAX)) return "--size: a size goes up to 9223372036854775807 bytes";
  if (s.m_nDepth < 0 || s.m_nDepth > 32) return "--depth: from 0 to 32 levels of folders";
  if (s.m_nWidth < 1) return "--width: at least one folder in each";
  ULONGLONG nFolders = 1;
  for (int i = 0; i < s.m_nDepth; ++i) {
    if (__builtin_mul_overflow(nFolders, static_cast<ULONGLONG>(s.m_nWidth), &nFolders) || nFolders > kLargestFolders) {
      return "--depth, --width: too many folders (at most 2^62 in the deepest level)";
    }
  }
  if (const CString strWrong = CheckChanges(s); !strWrong.empty()) return strWrong;
  return CheckInput(s);
}

CString CTreeLayout::CheckChanges(const TreeSettings& s) {
  if (!s.HasGenerations()) return {};
  if (s.m_pProfile) return "--generation: a set drawn from a profile has only its first generation";
  if (s.m_content.m_bLineBreaks || s.m_content.m_bSequenceNumbers) {
    return "--generation: a set of records has only its first generation (an insertion would break its records)";
  }
  const ChangeShares& c = s.m_changes;
  if (std::uint64_t{c.nDelete} + c.nRename + c.nModify > 1000000) {
    return "--edit, --delete, --rename: together at most 100% of the files";
  }
  if (c.nAdd > 1000000) return "--add: at most 100% of the files";
  if (s.m_nGeneration > kMostGenerations) return "--generation: at most 1000000";
  const ULONGLONG nAdded = static_cast<ULONGLONG>(static_cast<u128>(s.m_nFiles) * c.nAdd / 1000000);
  if (static_cast<u128>(nAdded) * s.m_nGeneration + s.m_nFiles > kLargestFolders) {
    return "--generation, --add: too many files (at most 2^62 ever made)";
  }
  return {};
}

CString CTreeLayout::CheckInput(const TreeSettings& s) {
  for (const char ch : s.m_content.m_strInputFile) {
    if (ch == '\t' || ch == '\n' || ch == '\r')
      return "--input: a set's manifest cannot hold a name with a tab or a line break";
  }
  return {};
}

CTreeLayout::CTreeLayout(const TreeSettings& settings)
    : m_settings(settings), m_pChanges(std::make_shared<const CChangeModel>(*this)) {
  m_nIndices = m_pChanges->FilesUpTo(settings.m_nGeneration);
  if (settings.m_pProfile) {
    m_pShape = std::make_shared<const CProfileLayout>(settings.m_pProfile, settings.m_nFiles, settings.m_nSeed);
    ULONGLONG nAt = 0;
    m_folderSums.reserve(m_pShape->Folders());
    for (ULONGLONG f = 0; f < m_pShape->Folders(); ++f) {
      m_folderSums.push_back(nAt);
      if (m_pShape->FilesIn(f) == 0) continue;
      const ULONGLONG nFirst = m_pShape->FirstFileOf(f);
      for (ULONGLONG i = nFirst; i < nFirst + m_pShape->FilesIn(f); ++i) nAt += LineLength(m_pShape->PathAt(i).size());
    }
    m_nChecksumsLength = nAt;
    return;
  }
  for (int i = 0; i < settings.m_nDepth; ++i) m_nFolders *= static_cast<ULONGLONG>(settings.m_nWidth);
  m_nFileDigits = DigitsOf(settings.m_nFiles - 1);
  m_nFolderDigits = DigitsOf(static_cast<ULONGLONG>(settings.m_nWidth) - 1);
  m_nPathLength = static_cast<size_t>(settings.m_nDepth) * static_cast<size_t>(m_nFolderDigits + 1) +
                  static_cast<size_t>(m_nFileDigits);
}

ULONGLONG CTreeLayout::ChecksumOffset(ULONGLONG nIndex) const {
  if (!m_pShape) return nIndex * LineLength(m_nPathLength);
  if (nIndex >= m_settings.m_nFiles) return m_nChecksumsLength;
  const ULONGLONG nFolder = m_pShape->FolderOf(nIndex);
  ULONGLONG nAt = m_folderSums[nFolder];
  for (ULONGLONG i = m_pShape->FirstFileOf(nFolder); i < nIndex; ++i) nAt += LineLength(m_pShape->PathAt(i).size());
  return nAt;
}

ULONGLONG CTreeLayout::FolderOf(ULONGLONG nIndex) const {
  if (m_settings.m_nGeneration > 0) return FileAt(nIndex).nFolder;
  if (m_pShape) return m_pShape->FolderOf(nIndex);
  return static_cast<ULONGLONG>(static_cast<u128>(nIndex) * m_nFolders / m_settings.m_nFiles);
}

CString CTreeLayout::FolderPath(ULONGLONG nFolder, int nLevels) const {
  if (m_pShape) return m_pShape->FolderPath(nFolder, nLevels);
  CString strPath;
  ULONGLONG nDivisor = m_nFolders;
  for (int nLevel = 1; nLevel <= nLevels; ++nLevel) {
    nDivisor /= static_cast<ULONGLONG>(m_settings.m_nWidth);
    if (nLevel > 1) strPath += '/';
    strPath += Padded(nFolder / nDivisor % static_cast<ULONGLONG>(m_settings.m_nWidth), m_nFolderDigits);
  }
  return strPath;
}

TreeFile CTreeLayout::FileAt(ULONGLONG nIndex) const {
  if (m_settings.m_nGeneration == 0) return OriginalAt(nIndex);
  FileState state = m_pChanges->StateAt(nIndex, m_settings.m_nGeneration);
  TreeFile file;
  file.strPath = std::move(state.strPath);
  file.nSize = state.nSize;
  file.nSeed = state.nSeed;
  file.nFolder = state.nFolder;
  file.bPresent = state.bPresent;
  file.nChanged = state.nChanged;
  file.bModified = state.bModified;
  file.pieces = std::move(state.pieces);
  return file;
}

TreeFile CTreeLayout::OriginalAt(ULONGLONG nIndex) const {
  TreeFile file;
  if (m_pShape) {
    file.nFolder = m_pShape->FolderOf(nIndex);
    file.strPath = m_pShape->PathAt(nIndex);
    file.nSeed = m_pShape->SeedAt(nIndex);
    file.nSize = m_pShape->SizeAt(nIndex);
    return file;
  }
  file.nFolder = m_pShape ? 0 : static_cast<ULONGLONG>(static_cast<u128>(nIndex) * m_nFolders / m_settings.m_nFiles);
  file.strPath = FolderPath(file.nFolder, m_settings.m_nDepth);
  if (!file.strPath.empty()) file.strPath += '/';
  file.strPath += Padded(nIndex, m_nFileDigits);
  file.nSeed = static_cast<unsigned int>(SplitMix64(m_settings.m_nSeed, 2 * nIndex + 1));
  file.nSize = OriginalSizeAt(nIndex);
  return file;
}

ULONGLONG CTreeLayout::SizeAt(ULONGLONG nIndex) const {
  if (m_settings.m_nGeneration == 0) return OriginalSizeAt(nIndex);
  return m_pChanges->StateAt(nIndex, m_settings.m_nGeneration).nSize;
}

ULONGLONG CTreeLayout::OriginalSizeAt(ULONGLONG nIndex) const {
  if (m_pShape) return m_pShape->SizeAt(nIndex);
  return DrawSize(SplitMix64(m_settings.m_nSeed, 2 * nIndex + 2), m_settings.m_nMinSize, m_settings.m_nMaxSize,
                  m_settings.m_spread);
}

std::optional<ULONGLONG> CTreeLayout::IndexOfPath(const CString& strPath) const {
  if (m_settings.m_nGeneration > 0) return m_pChanges->IndexOfPath(strPath, m_settings.m_nGeneration);
  if (m_pShape) return m_pShape->IndexOfPath(strPath);
  if (strPath.size() != m_nPathLength) return std::nullopt;
  const size_t nNameAt = m_nPathLength - static_cast<size_t>(m_nFileDigits);
  ULONGLONG nIndex = 0;
  for (size_t i = nNameAt; i < m_nPathLength; ++i) {
    if (strPath[i] < '0' || strPath[i] > '9') return std::nullopt;
    nIndex = nIndex * 10 + static_cast<ULONGLONG>(strPath[i] - '0');
  }
  if (nIndex >= m_settings.m_nFiles) return std::nullopt;
  // The whole path, folders and padding, must be the one the index makes.
  if (OriginalAt(nIndex).strPath != strPath) return std::nullopt;
  return nIndex;
}
