#include "profile/Closeness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "profile/SizeBins.h"

double Closeness::KolmogorovSmirnov(const CHistogram& a, const CHistogram& b) {
  const double nA = static_cast<double>(a.Total());
  const double nB = static_cast<double>(b.Total());
  if (nA == 0 || nB == 0) return -1;
  std::map<std::uint64_t, std::pair<double, double>> both;
  for (const auto& [nValue, nCount] : a.Counts()) both[nValue].first += static_cast<double>(nCount);
  for (const auto& [nValue, nCount] : b.Counts()) both[nValue].second += static_cast<double>(nCount);
  double nSeenA = 0, nSeenB = 0, nLargest = 0;
  for (const auto& [nValue, counts] : both) {
    nSeenA += counts.first;
    nSeenB += counts.second;
    nLargest = std::max(nLargest, std::fabs(nSeenA / nA - nSeenB / nB));
  }
  return nLargest;
}

Closeness Closeness::Of(const CProfileLayout& layout) {
  Closeness c;
  const CProfile& p = layout.Profile();
  std::vector<std::uint64_t> extensions(p.extensions.size(), 0);
  for (std::uint64_t i = 0; i < layout.Files(); ++i) {
    c.madeSizes.Add(static_cast<std::uint64_t>(SizeBins::BinOf(layout.SizeAt(i))));
    if (const int nExtension = layout.ExtensionAt(i); nExtension >= 0) ++extensions[static_cast<size_t>(nExtension)];
    if (!p.nameLengths.Empty()) c.madeNameLengths.Add(layout.NameAt(i).size());
  }
  // A folder is made when a file lies at or below it; a parent's number is below its subfolders'.
  std::vector<bool> made(layout.Folders(), false);
  for (std::uint64_t f = layout.Folders(); f-- > 0;) {
    if (layout.FilesIn(f) > 0) made[f] = true;
    if (made[f] && f != 0) made[layout.ParentOf(f)] = true;
  }
  made[0] = true;
  std::vector<std::uint64_t> subfolders(layout.Folders(), 0);
  for (std::uint64_t f = 1; f < layout.Folders(); ++f) {
    if (made[f]) ++subfolders[layout.ParentOf(f)];
  }
  for (std::uint64_t f = 0; f < layout.Folders(); ++f) {
    if (!made[f]) continue;
    c.madeSubfolders.Add(subfolders[f]);
    ++c.nMadeFolders;
    c.madeFilesPerFolder.Add(layout.FilesIn(f));
    c.madeDepths.Add(static_cast<std::uint64_t>(layout.DepthOf(f)) + 1, layout.FilesIn(f));
  }
  c.nSizes = KolmogorovSmirnov(p.sizes, c.madeSizes);
  c.nFilesPerFolder = KolmogorovSmirnov(p.filesPerFolder, c.madeFilesPerFolder);
  if (!p.fileDepths.Empty()) c.nDepths = KolmogorovSmirnov(p.fileDepths, c.madeDepths);
  if (!p.subfoldersPerFolder.Empty())
    c.nSubfoldersPerFolder = KolmogorovSmirnov(p.subfoldersPerFolder, c.madeSubfolders);
  if (!p.nameLengths.Empty()) c.nNameLengths = KolmogorovSmirnov(p.nameLengths, c.madeNameLengths);
  if (!p.extensions.empty()) {
    double nProfile = 0, nMade = 0;
    for (size_t i = 0; i < extensions.size(); ++i) {
      nProfile += static_cast<double>(p.extensions[i].nFiles);
      nMade += static_cast<double>(extensions[i]);
    }
    double nGaps = 0;
    for (size_t i = 0; i < extensions.size() && nProfile > 0 && nMade > 0; ++i) {
      nGaps += std::fabs(static_cast<double>(p.extensions[i].nFiles) / nProfile -
                         static_cast<double>(extensions[i]) / nMade);
    }
    c.nExtensions = nGaps / 2;
  }
  return c;
}

namespace {

std::string SizeName(std::uint64_t nBytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int nUnit = 0;
  while (nBytes >= 1024 && nUnit < 6) {
    nBytes /= 1024;
    ++nUnit;
  }
  return std::to_string(nBytes) + " " + kUnits[nUnit];
}

}  // namespace

std::string Closeness::SizeChart(const CHistogram& profile, const CHistogram& made) {
  constexpr int kBar = 28;
  // One row per power of two: bin 0 (empty files) alone, then four bins a row.
  const auto rowOf = [](std::uint64_t nBin) { return nBin == 0 ? 0 : 1 + (nBin - 1) / 4; };
  std::map<std::uint64_t, std::pair<double, double>> rows;
  const double nProfile = static_cast<double>(profile.Total());
  const double nMade = static_cast<double>(made.Total());
  for (const auto& [nBin, nCount] : profile.Counts()) rows[rowOf(nBin)].first += static_cast<double>(nCount) / nProfile;
  for (const auto& [nBin, nCount] : made.Counts()) rows[rowOf(nBin)].second += static_cast<double>(nCount) / nMade;
  double nLargest = 0;
  for (const auto& [nRow, shares] : rows) nLargest = std::max({nLargest, shares.first, shares.second});
  std::string strChart = "  size from profile" + std::string(kBar + 9 - 7, ' ') + "made\n";
  for (const auto& [nRow, shares] : rows) {
    if (shares.first < 0.0005 && shares.second < 0.0005) continue;
    const std::uint64_t nLow = nRow == 0 ? 0 : std::uint64_t{1} << (nRow - 1);
    char szRow[160];
    const auto bar = [&](double nShare, char ch) {
      return std::string(static_cast<size_t>(std::lround(nShare / nLargest * kBar)), ch);
    };
    std::snprintf(szRow, sizeof szRow, "  %-9s %-*s %5.1f%%  %-*s %5.1f%%\n", SizeName(nLow).c_str(), kBar,
                  bar(shares.first, '#').c_str(), shares.first * 100, kBar, bar(shares.second, '=').c_str(),
                  shares.second * 100);
    strChart += szRow;
  }
  return strChart;
}
