#include "contentprofile/CContentProfile.h"

#include <charconv>
#include <numeric>

namespace {

constexpr std::string_view kMagic = "korvane-content-profile";
constexpr std::string_view kFormat = "1";

std::vector<std::string_view> Split(std::string_view line, char chSeparator) {
  std::vector<std::string_view> fields;
  for (size_t nAt = 0;;) {
    const size_t nEnd = line.find(chSeparator, nAt);
    fields.push_back(line.substr(nAt, nEnd - nAt));
    if (nEnd == std::string_view::npos) return fields;
    nAt = nEnd + 1;
  }
}

// Decimal digits only, no sign, at most nHighest.
bool Number(std::string_view text, std::uint64_t nHighest, std::uint64_t& nValue) {
  if (text.empty() || text.size() > 20 || text[0] < '0' || text[0] > '9') return false;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), nValue);
  return ec == std::errc() && p == text.data() + text.size() && nValue <= nHighest;
}

}  // namespace

std::uint64_t CContentProfile::ChunkCount() const {
  std::uint64_t nCount = 0;
  for (const Class& c : classes) nCount += c.nCount;
  return nCount;
}

std::string CContentProfile::Text() const {
  std::string strText = std::string(kMagic) + "\t" + std::string(kFormat) + "\n";
  strText += "chunk-size\t" + std::to_string(kChunkSize) + "\n";
  strText += "sample-bytes\t" + std::to_string(nSampleBytes) + "\n";
  strText += "copy-lengths\t" + std::to_string(nLocalCopy) + "\t" + std::to_string(nFarCopy) + "\n";
  for (int nLevel = 0; nLevel < kLevels; ++nLevel) {
    const auto& counts = literals[static_cast<size_t>(nLevel)];
    if (std::accumulate(counts.begin(), counts.end(), 0u) == 0) continue;
    strText += "literals\t" + std::to_string(nLevel) + "\t";
    for (size_t i = 0; i < counts.size(); ++i) {
      if (i > 0) strText += ' ';
      strText += std::to_string(counts[i]);
    }
    strText += "\n";
  }
  for (const Class& c : classes) {
    strText += "class\t" + std::to_string(c.nLevel) + "\t" + std::to_string(c.nLocal) + "\t" + std::to_string(c.nFar) +
               "\t" + std::to_string(c.nCount) + "\n";
  }
  return strText + "end\n";
}

bool CContentProfile::Read(std::string_view text, CContentProfile& profile, std::string& strError) {
  profile = CContentProfile();
  if (text.size() > kLongestText) {
    strError = "longer than a profile can be (" + std::to_string(kLongestText) + " bytes)";
    return false;
  }
  size_t nLine = 0;
  bool bEnd = false;
  bool bCopies = false;
  bool bSample = false;
  bool bChunk = false;
  std::array<bool, kLevels> seen{};
  std::uint64_t nChunks = 0;
  const auto fail = [&](const std::string& strWhy) {
    strError = "line " + std::to_string(nLine) + ": " + strWhy;
    return false;
  };
  while (!text.empty()) {
    ++nLine;
    const size_t nNewline = text.find('\n');
    if (nNewline == std::string_view::npos) return fail("no line end");
    const std::string_view line = text.substr(0, nNewline);
    text.remove_prefix(nNewline + 1);
    if (bEnd) return fail("text after the end line");
    const std::vector<std::string_view> f = Split(line, '\t');
    if (nLine == 1) {
      if (f.size() != 2 || f[0] != kMagic) return fail("not a content profile");
      if (f[1] != kFormat) return fail("format " + std::string(f[1].substr(0, 16)) + " is not one this program reads");
      continue;
    }
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    if (f[0] == "chunk-size") {
      if (bChunk || f.size() != 2 || !Number(f[1], kChunkSize, a) || a != kChunkSize) {
        return fail("chunk-size: once, and 4096");
      }
      bChunk = true;
    } else if (f[0] == "sample-bytes") {
      if (bSample || f.size() != 2 || !Number(f[1], UINT64_MAX, profile.nSampleBytes)) {
        return fail("sample-bytes: once, a number");
      }
      bSample = true;
    } else if (f[0] == "copy-lengths") {
      if (bCopies || f.size() != 3 || !Number(f[1], kLongestMeanCopy, a) || !Number(f[2], kLongestMeanCopy, b) ||
          a < kShortestCopy || b < kShortestCopy) {
        return fail("copy-lengths: once, two numbers from 4 to 1024");
      }
      profile.nLocalCopy = static_cast<std::uint32_t>(a);
      profile.nFarCopy = static_cast<std::uint32_t>(b);
      bCopies = true;
    } else if (f[0] == "literals") {
      if (f.size() != 3 || !Number(f[1], kLevels - 1, a) || seen[a])
        return fail("literals: a level from 0 to 32, once");
      const std::vector<std::string_view> counts = Split(f[2], ' ');
      if (counts.size() != 256) return fail("literals: 256 counts");
      std::uint64_t nSum = 0;
      for (size_t i = 0; i < 256; ++i) {
        if (!Number(counts[i], kTableSlots, b)) return fail("literals: counts from 0 to 4096");
        profile.literals[a][i] = static_cast<std::uint16_t>(b);
        nSum += b;
      }
      if (nSum != kTableSlots) return fail("literals: the counts sum to 4096");
      seen[a] = true;
    } else if (f[0] == "class") {
      if (f.size() != 5 || !Number(f[1], kLevels - 1, a) || !Number(f[2], kShareSteps, b) ||
          !Number(f[3], kShareSteps, c) || !Number(f[4], UINT32_MAX, d) || d == 0 || b + c > kShareSteps) {
        return fail("class: a level to 32, two shares in 64ths that add up to 64 at most, a count from 1");
      }
      if (!seen[a]) return fail("class: its level has no literals line before it");
      if (profile.classes.size() == kMostClasses) return fail("more classes than there can be");
      nChunks += d;
      profile.classes.push_back({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                 static_cast<std::uint8_t>(c), static_cast<std::uint32_t>(d)});
    } else if (f[0] == "end" && f.size() == 1) {
      bEnd = true;
    } else {
      return fail("unknown line " + std::string(f[0].substr(0, 32)));
    }
  }
  ++nLine;
  if (!bEnd) return fail("no end line: the profile is cut");
  if (!bChunk || !bSample || !bCopies) return fail("chunk-size, sample-bytes and copy-lengths are needed");
  if (profile.classes.empty()) return fail("no class");
  if (nChunks > UINT32_MAX) return fail("more chunks than a profile counts");
  return true;
}
