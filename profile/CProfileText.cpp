#include "profile/CProfileText.h"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "profile/SizeBins.h"

namespace {

constexpr char kMagic[] = "korvane-profile";
constexpr char kFormat[] = "1";
constexpr size_t kLongestLine = 4096;
constexpr size_t kMostValues = 100000;  // of one histogram
constexpr std::uint64_t kLargestCount = std::uint64_t{1} << 62;
constexpr std::uint64_t kDeepest = 4096;
constexpr std::uint64_t kLongestName = 255;
constexpr size_t kLongestExtension = 32;
constexpr size_t kLongestText = 1024;

struct CountName {
  const char* pszName;
  std::uint64_t CProfile::Counts::*pCount;
};
constexpr CountName kCounts[] = {
    {"files", &CProfile::Counts::nFiles},
    {"folders", &CProfile::Counts::nFolders},
    {"bytes", &CProfile::Counts::nBytes},
    {"empty-files", &CProfile::Counts::nEmptyFiles},
    {"empty-folders", &CProfile::Counts::nEmptyFolders},
    {"symlinks", &CProfile::Counts::nSymlinks},
    {"hard-links", &CProfile::Counts::nHardLinks},
    {"sparse-files", &CProfile::Counts::nSparseFiles},
    {"other", &CProfile::Counts::nOther},
    {"unreadable", &CProfile::Counts::nUnreadable},
};

struct HistogramName {
  const char* pszName;
  CHistogram CProfile::*pHistogram;
  std::uint64_t nLargest;
};
constexpr HistogramName kHistograms[] = {
    {"files-per-folder", &CProfile::filesPerFolder, kLargestCount},
    {"subfolders-per-folder", &CProfile::subfoldersPerFolder, kLargestCount},
    {"folder-depth", &CProfile::folderDepths, kDeepest},
    {"depth", &CProfile::fileDepths, kDeepest},
    {"name-length", &CProfile::nameLengths, kLongestName},
};

std::string Decimal(std::uint64_t n) { return std::to_string(n); }

void AddHistogram(std::string& strText, const char* pszName, const CHistogram& histogram) {
  for (const auto& [nValue, nCount] : histogram.Counts())
    strText += std::string(pszName) + " " + Decimal(nValue) + " " + Decimal(nCount) + "\n";
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t nAt = 0;
  while (nAt < line.size()) {
    while (nAt < line.size() && IsBlank(line[nAt])) ++nAt;
    const size_t nBegin = nAt;
    while (nAt < line.size() && !IsBlank(line[nAt])) ++nAt;
    if (nAt > nBegin) words.push_back(line.substr(nBegin, nAt - nBegin));
  }
  return words;
}

bool ParseNumber(std::string_view text, std::uint64_t& nValue) {
  if (text.empty() || text.size() > 20) return false;
  nValue = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
    if (__builtin_mul_overflow(nValue, 10u, &nValue) ||
        __builtin_add_overflow(nValue, static_cast<unsigned>(ch - '0'), &nValue))
      return false;
  }
  return true;
}

bool PrintableText(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char ch) { return (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') && ch != 0x7F; });
}

}  // namespace

bool CProfileText::IsExtensionName(std::string_view name) {
  if (name.empty() || name.size() > kLongestExtension) return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' ||
           ch == '+' || ch == '~';
  });
}

std::string CProfileText::Write(const CProfile& p) {
  std::string strText = std::string(kMagic) + " " + kFormat + "\n";
  strText += "# Sizes are bins: the smallest size, one past the largest, and the files in it.\n";
  if (!p.strName.empty()) strText += "name " + p.strName + "\n";
  if (!p.strSource.empty()) strText += "source " + p.strSource + "\n";
  for (const CountName& count : kCounts)
    strText += std::string("count ") + count.pszName + " " + Decimal(p.counts.*count.pCount) + "\n";
  for (const auto& [nBin, nCount] : p.sizes.Counts()) {
    const int nIndex = static_cast<int>(nBin);
    strText +=
        "size " + Decimal(SizeBins::Low(nIndex)) + " " + Decimal(SizeBins::End(nIndex)) + " " + Decimal(nCount) + "\n";
  }
  for (const HistogramName& histogram : kHistograms) AddHistogram(strText, histogram.pszName, p.*histogram.pHistogram);
  for (const CProfile::Extension& extension : p.extensions) {
    strText +=
        "extension " + extension.strName + " " + Decimal(extension.nFiles) + " " + Decimal(extension.nBytes) + "\n";
  }
  return strText;
}

bool CProfileText::Read(std::string_view text, CProfile& profile, std::string& strError) {
  if (text.size() > kLargestFile) {
    strError = "larger than a profile can be (" + Decimal(kLargestFile) + " bytes)";
    return false;
  }
  CProfile p;
  std::set<std::string, std::less<>> extensionNames;
  std::set<std::string, std::less<>> countsSeen;
  size_t nLine = 0;
  bool bMagic = false;
  for (size_t nAt = 0; nAt < text.size();) {
    size_t nEnd = text.find('\n', nAt);
    if (nEnd == std::string_view::npos) nEnd = text.size();
    std::string_view line = text.substr(nAt, nEnd - nAt);
    nAt = nEnd + 1;
    ++nLine;
    const auto fail = [&](const std::string& strWhy) {
      strError = "line " + Decimal(nLine) + ": " + strWhy;
      return false;
    };
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kLongestLine) return fail("longer than " + Decimal(kLongestLine) + " bytes");
    if (!PrintableText(line)) return fail("holds a control character");
    const std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0].starts_with('#')) continue;
    if (!bMagic) {
      if (words.size() != 2 || words[0] != kMagic)
        return fail("not a profile (its first line is \"korvane-profile 1\")");
      if (words[1] != kFormat)
        return fail("a profile of format " + std::string(words[1]) + ", which this version cannot read");
      bMagic = true;
      continue;
    }
    const std::string_view key = words[0];
    if (key == "name" || key == "source") {
      std::string_view value =
          words.size() > 1 ? line.substr(static_cast<size_t>(words[1].data() - line.data())) : std::string_view();
      while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
      if (value.empty()) return fail(std::string(key) + " without a value");
      if (value.size() > kLongestText)
        return fail(std::string(key) + " longer than " + Decimal(kLongestText) + " bytes");
      if (key == "name" && words.size() != 2) return fail("a name is one word");
      (key == "name" ? p.strName : p.strSource) = std::string(value);
      continue;
    }
    if (key == "count") {
      std::uint64_t nValue = 0;
      if (words.size() != 3 || !ParseNumber(words[2], nValue) || nValue > kLargestCount)
        return fail("count takes a name and a number");
      const CountName* pCount = std::find_if(std::begin(kCounts), std::end(kCounts),
                                             [&](const CountName& c) { return words[1] == c.pszName; });
      if (pCount == std::end(kCounts)) return fail("no count is named '" + std::string(words[1]) + "'");
      if (!countsSeen.insert(std::string(words[1])).second)
        return fail("count " + std::string(words[1]) + " given twice");
      p.counts.*pCount->pCount = nValue;
      continue;
    }
    if (key == "size") {
      std::uint64_t nLow = 0, nEnd = 0, nCount = 0;
      if (words.size() != 4 || !ParseNumber(words[1], nLow) || !ParseNumber(words[2], nEnd) ||
          !ParseNumber(words[3], nCount)) {
        return fail("size takes a bin's smallest size, one past its largest, and a count");
      }
      const int nBin = SizeBins::BinOf(nLow);
      if (nLow > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) || SizeBins::Low(nBin) != nLow ||
          SizeBins::End(nBin) != nEnd || SizeBins::End(nBin) == SizeBins::Low(nBin)) {
        return fail("size " + Decimal(nLow) + " " + Decimal(nEnd) + " is not a bin; the bin that holds " +
                    Decimal(nLow) + " is " + Decimal(SizeBins::Low(nBin)) + " " + Decimal(SizeBins::End(nBin)));
      }
      if (p.sizes.Counts().contains(static_cast<std::uint64_t>(nBin)))
        return fail("the bin from " + Decimal(nLow) + " given twice");
      if (nCount > kLargestCount) return fail("a count goes up to 2^62");
      p.sizes.Add(static_cast<std::uint64_t>(nBin), nCount);
      continue;
    }
    if (key == "extension") {
      std::uint64_t nFiles = 0, nBytes = 0;
      if (words.size() != 4 || !ParseNumber(words[2], nFiles) || !ParseNumber(words[3], nBytes) ||
          nFiles > kLargestCount || nBytes > kLargestCount) {
        return fail("extension takes a name, a count of files and of their bytes");
      }
      if (words[1] != CProfile::kNone && words[1] != CProfile::kOther && !IsExtensionName(words[1])) {
        return fail("'" + std::string(words[1]) + "' is not an extension: up to " + Decimal(kLongestExtension) +
                    " letters, digits, _ - + ~, or (none), (other)");
      }
      if (!extensionNames.insert(std::string(words[1])).second)
        return fail("extension " + std::string(words[1]) + " given twice");
      if (p.extensions.size() >= CProfile::kMostExtensions + 2)
        return fail("more than " + Decimal(CProfile::kMostExtensions) + " extensions");
      p.extensions.push_back({std::string(words[1]), nFiles, nBytes});
      continue;
    }
    const HistogramName* pHistogram = std::find_if(std::begin(kHistograms), std::end(kHistograms),
                                                   [&](const HistogramName& h) { return key == h.pszName; });
    if (pHistogram == std::end(kHistograms)) return fail("'" + std::string(key) + "' is not a field of a profile");
    std::uint64_t nValue = 0, nCount = 0;
    if (words.size() != 3 || !ParseNumber(words[1], nValue) || !ParseNumber(words[2], nCount)) {
      return fail(std::string(key) + " takes a value and a count");
    }
    if (nValue > pHistogram->nLargest || nCount > kLargestCount) {
      return fail(std::string(key) + " " + Decimal(nValue) + " " + Decimal(nCount) + ": out of range");
    }
    CHistogram& histogram = p.*pHistogram->pHistogram;
    if (histogram.Counts().contains(nValue)) return fail(std::string(key) + " " + Decimal(nValue) + " given twice");
    if (histogram.Counts().size() >= kMostValues)
      return fail("more than " + Decimal(kMostValues) + " values of " + std::string(key));
    histogram.Add(nValue, nCount);
  }
  const auto failWhole = [&](const std::string& strWhy) {
    strError = strWhy;
    return false;
  };
  if (!bMagic) return failWhole("empty, not a profile");
  // What a set is drawn from must be there and add up: counts of at most 2^62 each, and a few
  // hundred thousand of them, cannot overflow 2^64 in sum only if the sum is checked as it grows.
  const auto total = [](const CHistogram& h, std::uint64_t& nTotal) {
    nTotal = 0;
    for (const auto& entry : h.Counts()) {
      if (__builtin_add_overflow(nTotal, entry.second, &nTotal) || nTotal > kLargestCount) return false;
    }
    return true;
  };
  std::uint64_t nTotal = 0;
  if (!total(p.sizes, nTotal) || nTotal == 0) return failWhole("no size, or sizes that count more than 2^62 files");
  if (!total(p.filesPerFolder, nTotal) || nTotal == 0)
    return failWhole("no files-per-folder, or one that counts more than 2^62 folders");
  for (const CHistogram* pOther : {&p.subfoldersPerFolder, &p.folderDepths, &p.fileDepths, &p.nameLengths}) {
    if (!total(*pOther, nTotal)) return failWhole("a histogram that counts more than 2^62");
  }
  std::uint64_t nExtensions = 0;
  for (const CProfile::Extension& extension : p.extensions) {
    if (__builtin_add_overflow(nExtensions, extension.nFiles, &nExtensions) || nExtensions > kLargestCount) {
      return failWhole("extensions that count more than 2^62 files");
    }
  }
  if (p.filesPerFolder.Mean() <= 0) return failWhole("files-per-folder: no folder holds a file");
  if (!p.nameLengths.Empty() && p.nameLengths.Counts().begin()->first == 0)
    return failWhole("name-length 0: a name has a byte at least");
  if (!p.fileDepths.Empty() && p.fileDepths.Counts().begin()->first == 0)
    return failWhole("depth 0: a file lies one level below the tree's own folder at least");
  profile = std::move(p);
  return true;
}
