#include "profile/CProfileLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "platform/runtime/SplitMix.h"
#include "profile/SizeBins.h"

namespace {

constexpr std::uint64_t kTreeStream = std::uint64_t{1} << 63;
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

std::uint64_t SplitMix64(std::uint64_t nSeed, std::uint64_t k) {
  return splitmix::Mix64(nSeed + k * splitmix::kGolden);
}

using splitmix::Below;

std::string Base36(std::uint64_t n, int nDigits) {
  std::string strText(static_cast<size_t>(nDigits), '0');
  for (int i = nDigits - 1; i >= 0; --i, n /= 36) strText[static_cast<size_t>(i)] = kDigits[n % 36];
  return strText;
}

int Base36Digits(std::uint64_t n) {
  int nDigits = 1;
  for (; n >= 36; n /= 36) ++nDigits;
  return nDigits;
}

// Largest remainders: shares of nTotal in whole numbers that add up to it.
std::vector<std::uint64_t> Apportion(const std::vector<double>& shares, std::uint64_t nTotal) {
  double nSum = 0;
  for (const double share : shares) nSum += share;
  std::vector<std::uint64_t> counts(shares.size(), 0);
  if (nSum <= 0 || shares.empty()) return counts;
  std::vector<std::pair<double, size_t>> remainders;
  std::uint64_t nGiven = 0;
  for (size_t i = 0; i < shares.size(); ++i) {
    const double nExact = shares[i] / nSum * static_cast<double>(nTotal);
    counts[i] = static_cast<std::uint64_t>(std::floor(nExact));
    nGiven += counts[i];
    remainders.emplace_back(nExact - std::floor(nExact), i);
  }
  std::stable_sort(remainders.begin(), remainders.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; nGiven < nTotal; i = (i + 1) % remainders.size(), ++nGiven) ++counts[remainders[i].second];
  return counts;
}

}  // namespace

std::uint64_t CProfileLayout::FoldersFor(const CProfile& profile, std::uint64_t nFiles) {
  const double nMean = std::max(profile.filesPerFolder.Mean(), 1e-9);
  const double nFolders = std::max(1.0, std::round(static_cast<double>(nFiles) / nMean));
  return static_cast<std::uint64_t>(std::min(nFolders, static_cast<double>(std::max<std::uint64_t>(nFiles, 1))));
}

double CProfileLayout::MeanSize(const CProfile& p) {
  if (p.counts.nFiles > 0 && p.counts.nBytes > 0)
    return static_cast<double>(p.counts.nBytes) / static_cast<double>(p.counts.nFiles);
  double nSum = 0;
  for (const auto& [nBin, nCount] : p.sizes.Counts()) {
    const int nIndex = static_cast<int>(nBin);
    const double nEnd =
        SizeBins::End(nIndex) == 0 ? 18446744073709551616.0 : static_cast<double>(SizeBins::End(nIndex));
    nSum += static_cast<double>(nCount) * (static_cast<double>(SizeBins::Low(nIndex)) + nEnd - 1) / 2;
  }
  return nSum / static_cast<double>(p.sizes.Total());
}

std::uint64_t CProfileLayout::Table::Draw(std::uint64_t nBits) const {
  const std::uint64_t nAt = Below(nBits, cumulative.back());
  return values[static_cast<size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), nAt) - cumulative.begin())];
}

CProfileLayout::Table CProfileLayout::TableOf(const CHistogram& histogram) {
  Table table;
  std::uint64_t nSum = 0;
  for (const auto& [nValue, nCount] : histogram.Counts()) {
    if (nCount == 0) continue;
    nSum += nCount;
    table.values.push_back(nValue);
    table.cumulative.push_back(nSum);
  }
  return table;
}

CProfileLayout::CProfileLayout(std::shared_ptr<const CProfile> profile, std::uint64_t nFiles, std::uint32_t nSeed)
    : m_profile(std::move(profile)), m_nFiles(nFiles), m_nSeed(nSeed) {
  m_nIndexDigits = Base36Digits(nFiles > 0 ? nFiles - 1 : 0);
  m_sizes = TableOf(m_profile->sizes);
  m_nameLengths = TableOf(m_profile->nameLengths);
  CHistogram extensions;
  for (size_t i = 0; i < m_profile->extensions.size(); ++i) extensions.Add(i, m_profile->extensions[i].nFiles);
  m_extensions = TableOf(extensions);
  GrowTree(FoldersFor(*m_profile, nFiles));
  PlaceFiles();
}

void CProfileLayout::GrowTree(std::uint64_t nFolders) {
  const auto next = [this] { return SplitMix64(m_nSeed, kTreeStream + m_nStream++); };
  m_folders.assign(static_cast<size_t>(nFolders), Folder{});
  // An urn that holds each candidate parent once for itself, once more, and once per subfolder:
  // a draw from it is proportional to subfolders + 2.
  std::vector<std::uint64_t> urn;
  const auto attach = [&](std::uint64_t nChild, std::uint64_t nParent) {
    Folder& parent = m_folders[nParent];
    m_folders[nChild].nParent = nParent;
    m_folders[nChild].nDepth = parent.nDepth + 1;
    m_folders[nChild].nOrdinal = static_cast<std::uint32_t>(parent.nSubfolders++);
  };
  CHistogram levels;
  for (const auto& [nDepth, nCount] : m_profile->folderDepths.Counts()) {
    if (nDepth > 0) levels.Add(nDepth, nCount);
  }
  if (levels.Empty()) {
    urn = {0, 0};
    for (std::uint64_t nChild = 1; nChild < nFolders; ++nChild) {
      const std::uint64_t nParent = urn[static_cast<size_t>(Below(next(), urn.size()))];
      attach(nChild, nParent);
      urn.insert(urn.end(), {nChild, nChild, nParent});
    }
    return;
  }
  // Each level its share of the folders below the set's; a level holds one at least where a
  // deeper one holds any.
  std::vector<double> shares;
  const std::uint64_t nDeepest = levels.Counts().rbegin()->first;
  for (std::uint64_t nDepth = 1; nDepth <= nDeepest; ++nDepth) {
    const auto it = levels.Counts().find(nDepth);
    shares.push_back(it == levels.Counts().end() ? 0.0 : static_cast<double>(it->second));
  }
  std::vector<std::uint64_t> perLevel = Apportion(shares, nFolders - 1);
  while (!perLevel.empty() && perLevel.back() == 0) perLevel.pop_back();
  for (size_t d = 0; d + 1 < perLevel.size(); ++d) {
    if (perLevel[d] > 0) continue;
    const auto largest = std::max_element(perLevel.begin(), perLevel.end());
    --*largest;
    ++perLevel[d];
  }
  std::uint64_t nLevelBegin = 0;
  std::uint64_t nLevelEnd = 1;
  std::uint64_t nChild = 1;
  for (const std::uint64_t nCount : perLevel) {
    urn.clear();
    for (std::uint64_t nParent = nLevelBegin; nParent < nLevelEnd; ++nParent) urn.insert(urn.end(), {nParent, nParent});
    for (std::uint64_t i = 0; i < nCount; ++i, ++nChild) {
      const std::uint64_t nParent = urn[static_cast<size_t>(Below(next(), urn.size()))];
      attach(nChild, nParent);
      urn.push_back(nParent);
    }
    nLevelBegin = nLevelEnd;
    nLevelEnd = nChild;
  }
}

void CProfileLayout::PlaceFiles() {
  const auto next = [this] { return SplitMix64(m_nSeed, kTreeStream + m_nStream++); };
  const std::uint64_t nFolders = m_folders.size();
  // The quantiles of files-per-folder, smallest first, scaled to N files.
  const Table counts = TableOf(m_profile->filesPerFolder);
  std::vector<std::uint64_t> files(static_cast<size_t>(nFolders));
  std::uint64_t nSum = 0;
  for (std::uint64_t k = 0; k < nFolders; ++k) {
    const double q = (static_cast<double>(k) + 0.5) / static_cast<double>(nFolders);
    const auto nAt = static_cast<std::uint64_t>(q * static_cast<double>(counts.cumulative.back()));
    files[k] = counts.values[static_cast<size_t>(
        std::upper_bound(counts.cumulative.begin(), counts.cumulative.end(), nAt) - counts.cumulative.begin())];
    nSum += files[k];
  }
  // What the quantiles miss or overshoot (a heavy tail, few folders) goes to the largest folders,
  // in proportion: the smaller ones keep the histogram's shape.
  if (nSum == 0) files.back() = m_nFiles;
  for (size_t nTop = std::max<size_t>(1, files.size() / 100); nSum != 0 && nSum != m_nFiles;
       nTop = std::min(files.size(), 2 * nTop)) {
    std::uint64_t nTopSum = 0;
    for (size_t i = files.size() - nTop; i < files.size(); ++i) nTopSum += files[i];
    if (nTopSum + m_nFiles < nSum) continue;  // too few there to take the excess from
    std::vector<double> shares(files.end() - static_cast<std::ptrdiff_t>(nTop), files.end());
    if (nTopSum == 0) std::fill(shares.begin(), shares.end(), 1.0);
    const std::vector<std::uint64_t> top = Apportion(shares, nTopSum + m_nFiles - nSum);
    std::copy(top.begin(), top.end(), files.end() - static_cast<std::ptrdiff_t>(nTop));
    std::sort(files.begin(), files.end());
    nSum = m_nFiles;
  }
  // The levels whose share of the files' depths the counts are placed to meet: one, the whole
  // tree, when the profile gives no depths.
  int nDeepest = 0;
  for (const Folder& folder : m_folders) nDeepest = std::max(nDeepest, folder.nDepth);
  std::vector<double> wanted(static_cast<size_t>(nDeepest) + 1, 0.0);
  const bool bByLevel = !m_profile->fileDepths.Empty() && !m_profile->folderDepths.Empty();
  if (bByLevel) {
    std::vector<double> shares(wanted.size(), 0.0);
    for (const auto& [nDepth, nCount] : m_profile->fileDepths.Counts()) {
      shares[static_cast<size_t>(std::min<std::uint64_t>(nDepth - 1, static_cast<std::uint64_t>(nDeepest)))] +=
          static_cast<double>(nCount);
    }
    double nAll = 0;
    for (const double share : shares) nAll += share;
    for (size_t d = 0; d < wanted.size(); ++d) wanted[d] = shares[d] / nAll * static_cast<double>(m_nFiles);
  }
  // Free places per level, leaves and the others apart, each in an order drawn from the seed.
  struct Level {
    std::vector<std::uint64_t> leaves;
    std::vector<std::uint64_t> inner;
    size_t nLeaf = 0;
    size_t nInner = 0;
    double nPlaced = 0;
    size_t Free() const { return leaves.size() - nLeaf + inner.size() - nInner; }
  };
  std::vector<Level> levels(bByLevel ? wanted.size() : 1);
  for (std::uint64_t f = 0; f < nFolders; ++f) {
    Level& level = levels[bByLevel ? static_cast<size_t>(m_folders[f].nDepth) : 0];
    (m_folders[f].nSubfolders == 0 ? level.leaves : level.inner).push_back(f);
  }
  for (Level& level : levels) {
    for (std::vector<std::uint64_t>* pPlaces : {&level.leaves, &level.inner}) {
      for (size_t i = pPlaces->size(); i > 1; --i)
        std::swap((*pPlaces)[i - 1], (*pPlaces)[static_cast<size_t>(Below(next(), i))]);
    }
  }
  if (!bByLevel) wanted = {static_cast<double>(m_nFiles)};
  // The level furthest below its share with a free place, the shallowest of equals: a heap, as a
  // hostile profile may have thousands of levels.
  using Need = std::pair<double, size_t>;
  const auto after = [](const Need& a, const Need& b) {
    return a.first < b.first || (a.first == b.first && a.second > b.second);
  };
  std::priority_queue<Need, std::vector<Need>, decltype(after)> needs(after);
  for (size_t d = 0; d < levels.size(); ++d) {
    if (levels[d].Free() > 0) needs.emplace(wanted[d] - levels[d].nPlaced, d);
  }
  for (size_t k = files.size(); k-- > 0 && !needs.empty();) {
    const std::uint64_t nCount = files[k];
    const size_t nBest = needs.top().second;
    needs.pop();
    Level& level = levels[nBest];
    // A leaf folder with no file would not be made: files go to leaves first, none to the others.
    const bool bLeaf = nCount > 0 ? level.nLeaf < level.leaves.size() : level.nInner == level.inner.size();
    const std::uint64_t f = bLeaf ? level.leaves[level.nLeaf++] : level.inner[level.nInner++];
    m_folders[f].nFiles = nCount;
    level.nPlaced += static_cast<double>(nCount);
    if (level.Free() > 0) needs.emplace(wanted[nBest] - level.nPlaced, nBest);
  }
  std::uint64_t nFirst = 0;
  m_firstFiles.resize(static_cast<size_t>(nFolders));
  for (std::uint64_t f = 0; f < nFolders; ++f) {
    m_folders[f].nFirstFile = nFirst;
    m_firstFiles[f] = nFirst;
    nFirst += m_folders[f].nFiles;
  }
}

std::uint64_t CProfileLayout::FolderOf(std::uint64_t nIndex) const {
  return static_cast<std::uint64_t>(std::upper_bound(m_firstFiles.begin(), m_firstFiles.end(), nIndex) -
                                    m_firstFiles.begin()) -
         1;
}

std::string CProfileLayout::FolderPath(std::uint64_t nFolder, int nLevels) const {
  std::vector<std::uint64_t> chain;
  for (std::uint64_t f = nFolder; f != 0; f = m_folders[f].nParent) chain.push_back(f);
  std::string strPath;
  for (int nLevel = 1; nLevel <= nLevels && nLevel <= static_cast<int>(chain.size()); ++nLevel) {
    const Folder& folder = m_folders[chain[chain.size() - static_cast<size_t>(nLevel)]];
    if (nLevel > 1) strPath += '/';
    strPath += 'D';
    strPath += Base36(folder.nOrdinal, Base36Digits(folder.nOrdinal));
  }
  return strPath;
}

std::uint64_t CProfileLayout::Bits(std::uint64_t nIndex, int nWhich) const {
  return SplitMix64(m_nSeed, 4 * nIndex + static_cast<std::uint64_t>(nWhich));
}

std::uint32_t CProfileLayout::SeedAt(std::uint64_t nIndex) const { return static_cast<std::uint32_t>(Bits(nIndex, 1)); }

std::uint64_t CProfileLayout::SizeAt(std::uint64_t nIndex) const {
  const std::uint64_t nBits = Bits(nIndex, 2);
  const int nBin = static_cast<int>(m_sizes.Draw(nBits));
  const std::uint64_t nLow = SizeBins::Low(nBin);
  std::uint64_t nEnd = SizeBins::End(nBin);
  if (nEnd == 0 || nEnd > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    nEnd = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  // The low bits chose the bin's place in the weights; the evenly spread high ones, the size in it.
  return nLow + Below(SplitMix64(nBits, 1), nEnd - nLow);
}

int CProfileLayout::ExtensionAt(std::uint64_t nIndex) const {
  if (m_extensions.Empty()) return -1;
  return static_cast<int>(m_extensions.Draw(Bits(nIndex, 3)));
}

std::string CProfileLayout::NameAt(std::uint64_t nIndex) const {
  const int nExtension = ExtensionAt(nIndex);
  std::string strExtension;
  if (nExtension >= 0) {
    const std::string& strName = m_profile->extensions[static_cast<size_t>(nExtension)].strName;
    if (strName == CProfile::kOther) {
      strExtension = 'x';
      strExtension += Base36(Below(SplitMix64(Bits(nIndex, 3), 1), 36 * 36 * 36), 3);
    } else if (strName != CProfile::kNone) {
      strExtension = strName;
    }
  }
  std::string strName = Base36(nIndex, m_nIndexDigits);
  const std::uint64_t nBits = Bits(nIndex, 4);
  if (!m_nameLengths.Empty()) {
    const std::uint64_t nLength = m_nameLengths.Draw(nBits);
    const std::uint64_t nTaken = strName.size() + (strExtension.empty() ? 0 : strExtension.size() + 1);
    for (std::uint64_t i = 0; i + nTaken < nLength; ++i) strName += kDigits[Below(SplitMix64(nBits, i + 1), 36)];
  }
  return strExtension.empty() ? strName : strName + "." + strExtension;
}

std::string CProfileLayout::PathAt(std::uint64_t nIndex) const {
  const std::string strFolder = FolderPath(FolderOf(nIndex));
  return strFolder.empty() ? NameAt(nIndex) : strFolder + "/" + NameAt(nIndex);
}

std::optional<std::uint64_t> CProfileLayout::IndexOfPath(const std::string& strPath) const {
  const size_t nSlash = strPath.rfind('/');
  const size_t nNameAt = nSlash == std::string::npos ? 0 : nSlash + 1;
  if (strPath.size() < nNameAt + static_cast<size_t>(m_nIndexDigits)) return std::nullopt;
  std::uint64_t nIndex = 0;
  for (size_t i = nNameAt; i < nNameAt + static_cast<size_t>(m_nIndexDigits); ++i) {
    const char* p = std::find(kDigits, kDigits + 36, strPath[i]);
    if (p == kDigits + 36) return std::nullopt;
    nIndex = nIndex * 36 + static_cast<std::uint64_t>(p - kDigits);
  }
  if (nIndex >= m_nFiles || PathAt(nIndex) != strPath) return std::nullopt;
  return nIndex;
}
