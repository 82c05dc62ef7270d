#include "cli/CCommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "cli/CommandLineOption.h"
#include "cli/ParseInt.h"
#include "cli/ShellQuote.h"
#include "engine/CShapedRandom.h"
#include "engine/ContentMode.h"
#include "lang/Translate.h"
#include "res/Version.h"

namespace {

using Option = CommandLineOption;

// getopt_long hands back the short letter where there is one, else a code above every letter.
constexpr int kFirstLongCode = 0x100;

// Options that shape what another gives: alone they shape nothing.
constexpr struct {
  Option::Id id;
  Option::Id needed;
} kNeeds[] = {{Option::CompressWith, Option::CompressRatio}, {Option::DedupeUnit, Option::DedupeRatio}};

const Option* NeededBy(Option::Id id) {
  for (const auto& need : kNeeds) {
    if (need.id == id) return &Option::Of(need.needed);
  }
  return nullptr;
}

int CodeOf(const Option& option, size_t nIndex) {
  return option.chShort ? option.chShort : kFirstLongCode + static_cast<int>(nIndex);
}

const Option* OptionOfCode(int nCode) {
  const auto table = Option::Table();
  for (size_t i = 0; i < table.size(); ++i) {
    if (CodeOf(table[i], i) == nCode) return &table[i];
  }
  return nullptr;
}

CString LongName(const Option& option) { return CString("--") + option.pszLong; }

// "--size", or "-s (--size)" when the short form was typed.
CString TypedName(const Option& option, const char* pszWord) {
  if (std::strncmp(pszWord, "--", 2) == 0) return LongName(option);
  return CString("-") + option.chShort + " (" + LongName(option) + ")";
}

CString WordList(const Option& option) {
  CString strList;
  for (const Option::Word& word : option.words) {
    if (!strList.empty()) strList += ", ";
    strList += word.pszName;
  }
  return strList;
}

// What getopt_long refused in pszWord: an unknown or ambiguous long name, or a value given to
// an option that takes none.
CString DescribeRefusedLong(const char* pszWord) {
  const std::string_view word(pszWord);
  const std::string_view name = word.substr(2, word.find('=') - 2);
  std::vector<const Option*> matches;
  for (const Option& option : Option::Table()) {
    if (std::string_view(option.pszLong).starts_with(name)) matches.push_back(&option);
  }
  const auto exact = std::find_if(matches.begin(), matches.end(), [&](const Option* p) { return p->pszLong == name; });
  if (exact != matches.end()) return Substituted(Tr("%s takes no value"), {LongName(**exact)});
  if (matches.size() == 1) return Substituted(Tr("%s takes no value"), {LongName(*matches.front())});
  if (matches.empty()) return Substituted(Tr("unknown option %s"), {Quoted(word.substr(0, word.find('=')))});
  CString strText = Substituted(Tr("option %s is ambiguous:"), {Quoted(CString("--").append(name))});
  for (const Option* pOption : matches) strText.append(" --").append(pOption->pszLong);
  return strText;
}

const char* ModeName(int nMode) {
  for (const Option::Word& word : Option::Of(Option::Mode).words) {
    if (word.nValue == nMode) return word.pszName;
  }
  assert(false && "an implied mode is one of --mode's words");
  return "";
}

bool ParseSeed(const char* pszText, unsigned int& nSeed) {
  if (*pszText < '0' || *pszText > '9') return false;
  char* pEnd = nullptr;
  errno = 0;
  const unsigned long long nValue = std::strtoull(pszText, &pEnd, 10);
  if (errno != 0 || *pEnd != '\0' || nValue > 0xFFFFFFFFull) return false;
  nSeed = static_cast<unsigned int>(nValue);
  return true;
}

// A decimal as people write one: digits, and a point with more digits; no sign, no exponent.
// A whole number of per cent, the sign optional: 25% or 25.
bool ParseSparseShare(const char* pszText, int& nPercent) {
  const CString strText(pszText);
  const CString strNumber = !strText.empty() && strText.back() == '%' ? strText.substr(0, strText.size() - 1) : strText;
  if (strNumber.empty() || strNumber.size() > 3 || strNumber.find_first_not_of("0123456789") != CString::npos)
    return false;
  nPercent = std::stoi(strNumber);
  return nPercent <= 100;
}

bool ParseDecimal(const char* pszText, double nLowest, double nHighest, double& nValue) {
  const char* p = pszText;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p == '.') {
    ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
  }
  if (*p != '\0') return false;
  nValue = std::strtod(pszText, nullptr);
  return nValue >= nLowest && nValue <= nHighest;
}

// A power of two from 512 to 1M, in bytes or with K or M.
bool ParseDedupeUnit(const char* pszText, int& nUnit) {
  const char* p = pszText;
  long long nValue = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    nValue = nValue * 10 + (*p - '0');
    if (nValue > (1 << 20)) return false;
  }
  if (p == pszText) return false;
  if (*p == 'K' || *p == 'k') {
    nValue <<= 10;
    ++p;
  } else if (*p == 'M' || *p == 'm') {
    nValue <<= 20;
    ++p;
  }
  if (*p != '\0' || nValue < 512 || nValue > (1 << 20) || (nValue & (nValue - 1)) != 0) return false;
  nUnit = static_cast<int>(nValue);
  return true;
}

// At least a piece of the sample reader's, in bytes or with K, M, G or T.
bool ParseSampleSize(const char* pszText, ULONGLONG& nSize) {
  const char* p = pszText;
  ULONGLONG nValue = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (nValue > (ULONGLONG{1} << 50)) return false;
    nValue = nValue * 10 + static_cast<ULONGLONG>(*p - '0');
  }
  if (p == pszText) return false;
  int nShift = 0;
  if (*p != '\0') {
    const char* const pszSuffixes = "KMGT";
    const char* pSuffix = std::strchr(pszSuffixes, *p & ~0x20);
    if (!pSuffix || p[1] != '\0') return false;
    nShift = 10 * static_cast<int>(pSuffix - pszSuffixes + 1);
  }
  if (nValue > (ULONGLONG{1} << 50) >> nShift) return false;
  nSize = nValue << nShift;
  return nSize >= (ULONGLONG{1} << 20);
}

// A count of the set's: decimal digits only, from nLowest.
// A percentage with up to four decimals and an optional '%', in millionths of the whole.
bool ParseShare(const CString& strText, std::uint32_t& nMillionths) {
  CString strNumber = strText;
  if (!strNumber.empty() && strNumber.back() == '%') strNumber.pop_back();
  std::uint64_t nWhole = 0, nFraction = 0;
  int nDecimals = -1;
  for (const char ch : strNumber) {
    if (ch == '.' && nDecimals < 0) {
      nDecimals = 0;
      continue;
    }
    if (ch < '0' || ch > '9' || nWhole > 100 || nDecimals >= 4) return false;
    if (nDecimals < 0) {
      nWhole = nWhole * 10 + static_cast<std::uint64_t>(ch - '0');
    } else {
      nFraction = nFraction * 10 + static_cast<std::uint64_t>(ch - '0');
      ++nDecimals;
    }
  }
  if (strNumber.empty() || strNumber == "." || nDecimals == 0) return false;
  for (int i = std::max(nDecimals, 0); i < 4; ++i) nFraction *= 10;
  const std::uint64_t nShare = nWhole * 10000 + nFraction;
  if (nShare > 1000000) return false;
  nMillionths = static_cast<std::uint32_t>(nShare);
  return true;
}

bool ParseCount(const char* pszText, long long nLowest, long long nHighest, long long& nValue) {
  if (*pszText < '0' || *pszText > '9') return false;
  char* pEnd = nullptr;
  errno = 0;
  nValue = std::strtoll(pszText, &pEnd, 10);
  return errno == 0 && *pEnd == '\0' && nValue >= nLowest && nValue <= nHighest;
}

CString UnitText(int nUnit) {
  if (nUnit >= (1 << 20)) return std::to_string(nUnit >> 20) + "M";
  if (nUnit >= (1 << 10)) return std::to_string(nUnit >> 10) + "K";
  return std::to_string(nUnit);
}

// Why the units would come out alike, and the nearest settings that keep them apart.
CString DescribeIndistinctUnits(const GenerationSettings& settings, const CString& strRatio) {
  const size_t nLiterals = CShapedRandom::LiteralsPerUnit(settings);
  GenerationSettings other = settings;
  while (!CShapedRandom::KeepsUnitsDistinct(other)) other.m_nDedupeUnit *= 2;
  CString strText = "--compress-ratio " + strRatio + " leaves " + std::to_string(nLiterals) + " random byte" +
                    (nLiterals == 1 ? "" : "s") + " in each block of --dedupe-unit " +
                    UnitText(settings.m_nDedupeUnit) + ", too few to keep the blocks distinct (" +
                    std::to_string(CShapedRandom::kFewestUnitLiterals) + " at least): a --dedupe-unit of " +
                    UnitText(other.m_nDedupeUnit) + " or more";
  other = settings;
  while (other.m_dCompressRatio > 1 && !CShapedRandom::KeepsUnitsDistinct(other)) {
    other.m_dCompressRatio = std::floor(other.m_dCompressRatio * 10 - 1) / 10;
  }
  char szRatio[32];
  std::snprintf(szRatio, sizeof szRatio, "%.1f", other.m_dCompressRatio);
  return strText + ", or a --compress-ratio of at most " + szRatio + " at this unit";
}

// getopt_long's tables from the option table: every option's long name into longOptions; returns
// the short letters.
CString MakeGetoptTables(std::vector<option>& longOptions) {
  const auto table = Option::Table();
  CString strShort = ":";  // first: a missing value is told apart from an unknown option
  for (size_t i = 0; i < table.size(); ++i) {
    const int nHasArg = table[i].argument == Option::None       ? no_argument
                        : table[i].argument == Option::Optional ? optional_argument
                                                                : required_argument;
    longOptions.push_back({table[i].pszLong, nHasArg, nullptr, CodeOf(table[i], i)});
    if (table[i].chShort) {
      strShort += table[i].chShort;
      if (nHasArg == required_argument) strShort += ':';
    }
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});
  return strShort;
}

}  // namespace

BOOL CCommandLine::Parse(int argc, const char* const argv[]) {
  std::vector<option> longOptions;
  const CString strShort = MakeGetoptTables(longOptions);

  // getopt_long reorders its array, never the strings.
  std::vector<char*> words;
  for (int i = 0; i < argc; ++i) words.push_back(const_cast<char*>(argv[i]));
  words.push_back(nullptr);

  std::map<Option::Id, CString>& given = m_given;
  given.clear();
  std::vector<const Option*> order;  // the options as given
  opterr = 0;
  optind = 0;  // a fresh scan, even when an earlier one stopped half-way
  for (int nCode; (nCode = getopt_long(argc, words.data(), strShort.c_str(), longOptions.data(), nullptr)) != -1;) {
    if (nCode == '?') {
      // No code: a long name matching none or several; a known code: a value it does not take.
      if (optopt == 0 || OptionOfCode(optopt)) {
        m_strError = DescribeRefusedLong(words[optind - 1]);
      } else {
        m_strError = Substituted(Tr("unknown option %s"), {Quoted(CString("-") + static_cast<char>(optopt))});
      }
      return FALSE;
    }
    if (nCode == ':') {
      m_strError = Substituted(Tr("%s needs a value"), {TypedName(*OptionOfCode(optopt), words[optind - 1])});
      return FALSE;
    }
    const Option& option = *OptionOfCode(nCode);
    const CString strValue = optarg ? optarg : "";
    if (const auto it = given.find(option.id); it != given.end()) {
      if (it->second != strValue) {
        m_strError = Substituted(Tr("%s is given twice with different values (%s, %s)"),
                                 {LongName(option), Quoted(it->second), Quoted(strValue)});
        return FALSE;
      }
      continue;
    }
    given.emplace(option.id, strValue);
    order.push_back(&option);
    if (!option.words.empty() && (optarg || option.argument != Option::Optional) && !option.FindWord(optarg)) {
      m_strError = Substituted(Tr("unknown %s %s (%s)"), {option.pszLong, Quoted(strValue), WordList(option)});
      return FALSE;
    }
    if (!TakeOption(option, optarg)) return FALSE;
    // As soon as it is met, the rest of the line is not read: it is not a request to run.
    if (m_bHelp || m_bVersion) return TRUE;
  }
  if (optind < argc) {
    m_strError = Substituted(Tr("unexpected argument %s"), {Quoted(words[optind])});
    return FALSE;
  }
  return CheckCombination(given, order);
}

BOOL CCommandLine::TakeOption(const CommandLineOption& option, const char* pszArg) {
  const CString strValue = pszArg ? pszArg : "";
  switch (option.id) {
    case Option::Output:
      m_settings.m_strOutputFile = strValue;
      break;
    case Option::Size:
      m_strSize = strValue;
      break;
    case Option::Mode:
      m_settings.m_nContentMode = option.FindWord(pszArg)->nValue;
      break;
    case Option::Fill:
      m_settings.m_chFill = static_cast<char>(option.FindWord(pszArg)->nValue);
      break;
    case Option::TextOnly:
      (pszArg ? m_settings.m_bAsciiText : m_settings.m_bTextOnly) = TRUE;
      break;
    case Option::Input:
      m_settings.m_strInputFile = strValue;
      break;
    case Option::Seed: {
      unsigned int nSeed = 0;
      if (!ParseSeed(pszArg, nSeed)) {
        m_strError = Substituted(Tr("--seed takes a number from 0 to 4294967295, not %s"), {Quoted(strValue)});
        return FALSE;
      }
      m_nSeed = nSeed;
      break;
    }
    case Option::CompressRatio:
      if (!ParseDecimal(pszArg, 1, 100, m_settings.m_dCompressRatio)) {
        m_strError = "--compress-ratio takes a decimal from 1 to 100 (such as 2 or 3.5), not " + Quoted(strValue);
        return FALSE;
      }
      break;
    case Option::CompressWith:
      m_settings.m_bCompressWithZeros = option.FindWord(pszArg)->nValue != 0;
      break;
    case Option::DedupeRatio:
      if (!ParseDecimal(pszArg, 1, 1e6, m_settings.m_dDedupeRatio)) {
        m_strError = "--dedupe-ratio takes a decimal from 1 to 1000000 (such as 2 or 1.5), not " + Quoted(strValue);
        return FALSE;
      }
      break;
    case Option::DedupeUnit:
      if (!ParseDedupeUnit(pszArg, m_settings.m_nDedupeUnit)) {
        m_strError =
            "--dedupe-unit takes a power of two from 512 to 1M (such as 512, 4K or 64K), not " + Quoted(strValue);
        return FALSE;
      }
      break;
    case Option::Sparse:
      if (!ParseSparseShare(pszArg, m_settings.m_nSparsePercent)) {
        m_strError =
            Substituted(Tr("--sparse takes a share from %s to %s of the file's 4 KiB blocks (such as %s), not %s"),
                        {"0%", "100%", "25%", Quoted(strValue)});
        return FALSE;
      }
      break;
    case Option::LineBreaks:
      m_settings.m_bLineBreaks = TRUE;
      break;
    case Option::SequenceNumbers:
      m_settings.m_bSequenceNumbers = TRUE;
      break;
    case Option::RecordLength:
      m_strRecordLength = strValue;
      break;
    case Option::SequencePosition:
      m_strSequencePosition = strValue;
      break;
    case Option::SequenceLength:
      m_strSequenceLength = strValue;
      break;
    case Option::Verify:
      m_bVerify = TRUE;
      break;
    case Option::Overwrite:
      m_bOverwrite = TRUE;
      break;
    case Option::KeepPartial:
      m_bKeepPartial = TRUE;
      break;
    case Option::Sync:
      m_bSync = TRUE;
      break;
    case Option::NoCache:
      m_settings.m_bNoCache = TRUE;
      break;
    case Option::Direct:
      m_settings.m_bDirect = TRUE;
      break;
    case Option::Quiet:
      m_bQuiet = TRUE;
      break;
    case Option::Help:
      m_bHelp = TRUE;
      break;
    case Option::Version:
      m_bVersion = TRUE;
      break;
    case Option::Tree:
      m_bTree = TRUE;
      m_strTree = strValue;
      break;
    case Option::Files: {
      long long nValue = 0;
      if (!ParseCount(pszArg, 1, LLONG_MAX, nValue)) {
        m_strError = "--files takes a number from 1 to 9223372036854775807, not " + Quoted(strValue);
        return FALSE;
      }
      m_nFiles = static_cast<ULONGLONG>(nValue);
      break;
    }
    case Option::SizeSpread:
      m_nSizeSpread = option.FindWord(pszArg)->nValue;
      break;
    case Option::Depth:
    case Option::Width:
    case Option::Jobs: {
      const bool bDepth = option.id == Option::Depth;
      long long nValue = 0;
      if (!ParseCount(pszArg, bDepth ? 0 : 1, bDepth ? 32 : 0x7FFFFFFF, nValue)) {
        m_strError = LongName(option) +
                     (bDepth ? " takes a number from 0 to 32" : " takes a number from 1 to 2147483647") + ", not " +
                     Quoted(strValue);
        return FALSE;
      }
      (option.id == Option::Depth   ? m_nDepth
       : option.id == Option::Width ? m_nWidth
                                    : m_nJobs) = static_cast<int>(nValue);
      break;
    }
    case Option::Checksums:
      m_bChecksums = TRUE;
      break;
    case Option::Json:
      m_bJson = TRUE;
      break;
    case Option::Part:
      m_part = CTreePart::Parse(strValue);
      if (!m_part) {
        m_strError =
            "--part takes K/N, the part K of N parts (1 <= K <= N <= " + std::to_string(CTreePart::kMostParts) +
            "), not " + Quoted(strValue);
        return FALSE;
      }
      break;
    case Option::Progress:
      m_bProgress = TRUE;
      break;
    case Option::Scan:
      m_bScan = TRUE;
      m_strScan = strValue;
      break;
    case Option::Profile:
      m_strProfile = strValue;
      break;
    case Option::TotalSize: {
      long long nValue = 0;
      if (!ParseInt(strValue, 0, nValue) || nValue < 1) {
        m_strError = "--total-size takes a size from 1 byte (a number, or with K, M, G, T...), not " + Quoted(strValue);
        return FALSE;
      }
      m_nTotalSize = static_cast<ULONGLONG>(nValue);
      break;
    }
    case Option::ProfileOut:
      m_strProfileOut = strValue;
      break;
    case Option::ScanContent:
      m_bScanContent = TRUE;
      m_strScanContent = strValue;
      break;
    case Option::ContentOut:
      m_strContentOut = strValue;
      break;
    case Option::SampleSize:
      if (!ParseSampleSize(pszArg, m_nSampleSize)) {
        m_strError = "--sample-size takes 1M or more, in bytes or with K, M, G or T, not " + Quoted(strValue);
        return FALSE;
      }
      break;
    case Option::Generation:
    case Option::From: {
      long long nValue = 0;
      if (!ParseCount(pszArg, 0, 1000000, nValue)) {
        m_strError = LongName(option) + " takes a generation from 0 to 1000000, not " + Quoted(strValue);
        return FALSE;
      }
      (option.id == Option::From ? m_nFrom : m_nGeneration) = static_cast<ULONGLONG>(nValue);
      break;
    }
    case Option::Edit:
    case Option::Delete:
    case Option::Rename:
    case Option::Add: {
      std::uint32_t nShare = 0;
      if (!ParseShare(strValue, nShare)) {
        m_strError = LongName(option) + " takes a share of the files from 0% to 100% (such as 5% or 0.5%), not " +
                     Quoted(strValue);
        return FALSE;
      }
      (option.id == Option::Edit     ? m_changes.nModify
       : option.id == Option::Delete ? m_changes.nDelete
       : option.id == Option::Rename ? m_changes.nRename
                                     : m_changes.nAdd) = nShare;
      m_bChangesGiven = TRUE;
      break;
    }
    case Option::Changes:
      m_bChanges = TRUE;
      m_strChanges = strValue;
      break;
    case Option::Content:
      if (strValue.empty()) {
        m_strError = "--content takes the name of a content profile";
        return FALSE;
      }
      m_settings.m_strContentProfile = strValue;
      break;
  }
  return TRUE;
}

BOOL CCommandLine::CheckCombination(std::map<CommandLineOption::Id, CString>& given,
                                    const std::vector<const CommandLineOption*>& order) {
  if (m_bScan || given.contains(Option::ProfileOut)) return CheckScanOptions(given);
  if (m_bScanContent || given.contains(Option::ContentOut) || given.contains(Option::SampleSize)) {
    return CheckScanContentOptions(given);
  }
  if (m_bJson && !m_bVerify && m_settings.m_strOutputFile == "-") {
    m_strError = "--json cannot be used with --output -: standard output carries the file's bytes";
    return FALSE;
  }
  if (m_bChanges || given.contains(Option::From)) return CheckChangesOptions(given);
  if (m_bTree) {
    if (!CheckTreeOptions(given)) return FALSE;
  } else {
    for (const Option::Id id : {Option::Files, Option::SizeSpread, Option::Depth, Option::Width, Option::Jobs,
                                Option::Checksums, Option::Part, Option::Progress, Option::Profile, Option::TotalSize,
                                Option::Generation, Option::Edit, Option::Delete, Option::Rename, Option::Add}) {
      if (given.contains(id)) {
        m_strError = Substituted(Tr("%s belongs to a set of files: give --tree DIR"), {LongName(Option::Of(id))});
        return FALSE;
      }
    }
  }
  for (const Option::Id id : {Option::Output, Option::Size}) {
    if (m_bTree && (id == Option::Output || m_bVerify || (id == Option::Size && given.contains(Option::Profile))))
      continue;
    if (!given.contains(id)) {
      m_strError = Substituted(Tr("missing %s"), {LongName(Option::Of(id))});
      return FALSE;
    }
  }
  // A content option selects its mode; one that belongs to another mode is a mistake, not a no-op.
  const Option* pModeSource = given.contains(Option::Mode) ? &Option::Of(Option::Mode) : nullptr;
  for (const Option* pOption : order) {
    if (pOption->nImpliedMode < 0) continue;
    // A set's seed seeds its sizes too, whatever the content.
    if (m_bTree && pOption->id == Option::Seed) continue;
    // A sparse file's seed places its holes, whatever the content.
    if (given.contains(Option::Sparse) && pOption->id == Option::Seed) continue;
    if (!pModeSource) {
      pModeSource = pOption;
      m_settings.m_nContentMode = pOption->nImpliedMode;
      continue;
    }
    if (pOption->nImpliedMode == m_settings.m_nContentMode) continue;
    CString strOther = LongName(*pModeSource);
    if (pModeSource->id == Option::Mode) strOther += " " + given[Option::Mode];
    m_strError = Substituted(Tr("%s cannot be used with %s"), {LongName(*pOption), strOther});
    return FALSE;
  }
  // A run that writes no file has none to replace, keep or wait for: such an option is a mistake.
  if (m_bVerify || m_settings.m_strOutputFile == "-") {
    const CString strRun = m_bVerify ? "--verify" : "--output -";
    for (const Option* pOption : order) {
      if (pOption->id != Option::Overwrite && pOption->id != Option::KeepPartial && pOption->id != Option::Sync)
        continue;
      m_strError = Substituted(Tr("%s cannot be used with %s: the run writes no file"), {LongName(*pOption), strRun});
      return FALSE;
    }
  }
  // Options that shape nothing on their own are a mistake, not a no-op.
  for (const auto& need : kNeeds) {
    if (given.contains(need.id) && !given.contains(need.needed)) {
      m_strError = Substituted(Tr("%s needs %s"), {LongName(Option::Of(need.id)), LongName(Option::Of(need.needed))});
      return FALSE;
    }
  }
  // Content from a profile is shaped by the profile alone.
  if (given.contains(Option::Content)) {
    for (const Option::Id id : {Option::CompressRatio, Option::DedupeRatio, Option::TextOnly}) {
      if (given.contains(id)) {
        m_strError = LongName(Option::Of(id)) + " cannot be used with --content: the profile shapes the content";
        return FALSE;
      }
    }
  }
  // Shaped content is made of bytes of every value; only text would not be shaped.
  if (m_settings.m_bTextOnly || m_settings.m_bAsciiText) {
    for (const Option::Id id : {Option::CompressRatio, Option::DedupeRatio}) {
      if (given.contains(id)) {
        m_strError = LongName(Option::Of(id)) + " cannot be used with --text-only";
        return FALSE;
      }
    }
  }
  // A file made before this was refused still verifies: its bytes are what they always were.
  if (!m_bVerify && !CShapedRandom::KeepsUnitsDistinct(m_settings)) {
    m_strError = DescribeIndistinctUnits(m_settings, given[Option::CompressRatio]);
    return FALSE;
  }
  if (m_settings.m_bNoCache && m_settings.m_bDirect) {
    m_strError = Tr("--no-cache cannot be used with --direct: direct transfers leave nothing in the page cache");
    return FALSE;
  }
  // A stream has no page cache of its own to keep out of.
  for (const Option::Id id : {Option::NoCache, Option::Direct}) {
    if (given.contains(id) && m_settings.m_strOutputFile == "-") {
      m_strError = LongName(Option::Of(id)) +
                   " cannot be used with --output -: " + (m_bVerify ? "standard input" : "standard output") +
                   " is not a file of its own";
      return FALSE;
    }
  }
  // The time that seeded a file is gone; only the seed its success report named can make it again.
  if (m_bVerify && !m_bTree && m_settings.m_nContentMode == ContentRandom && !m_nSeed) {
    m_strError = Tr("--verify of random content needs --seed: the seed that made the file (its report names it)");
    return FALSE;
  }
  if (given.contains(Option::Sparse)) {
    if (m_settings.m_strOutputFile == "-") {
      m_strError = m_bVerify ? Tr("--sparse cannot be used with --output -: standard input holds no holes")
                             : Tr("--sparse cannot be used with --output -: standard output holds no holes");
      return FALSE;
    }
    if (m_bVerify && !m_nSeed) {
      m_strError =
          Tr("--verify of a --sparse file needs --seed: its holes are placed from the seed that made it (its "
             "report names it)");
      return FALSE;
    }
  }
  return TRUE;
}

BOOL CCommandLine::CheckTreeOptions(const std::map<CommandLineOption::Id, CString>& given) {
  using Option = CommandLineOption;
  if (given.contains(Option::Output)) {
    m_strError = "--tree cannot be used with --output: the set's files are named after their index";
    return FALSE;
  }
  if (given.contains(Option::Sparse)) {
    m_strError = Tr("--sparse is made for one file (--output FILE), not yet for a set's files");
    return FALSE;
  }
  if (given.contains(Option::Overwrite)) {
    m_strError = "--overwrite does nothing with --tree: a set is made only in a new or an empty folder";
    return FALSE;
  }
  if (m_bVerify) {
    // Everything that made the set is in its manifest; an option that would change it is a mistake.
    for (const auto& [id, strValue] : given) {
      if (id == Option::Tree || id == Option::Verify || id == Option::Jobs || id == Option::Json ||
          id == Option::Quiet || id == Option::NoCache || id == Option::Direct || id == Option::Part ||
          id == Option::Progress || id == Option::Input || id == Option::Content || id == Option::Generation) {
        continue;
      }
      m_strError =
          "--verify --tree reads the set's options from its manifest; " + LongName(Option::Of(id)) + " cannot be given";
      return FALSE;
    }
    // --input and --content name the files of a set in place of its manifest's.
    if (given.contains(Option::Input) && m_settings.m_strInputFile.empty()) {
      m_strError = "--input needs a file name: the input of the set's repeat content";
      return FALSE;
    }
    if (given.contains(Option::Content) && m_settings.m_strContentProfile.empty()) {
      m_strError = "--content needs a file name: the content profile the set is drawn from";
      return FALSE;
    }
    return TRUE;
  }
  if (given.contains(Option::TotalSize) && !given.contains(Option::Profile)) {
    m_strError = "--total-size belongs to --profile: the grid's size is --files times --size";
    return FALSE;
  }
  if (given.contains(Option::TotalSize) && given.contains(Option::Files)) {
    m_strError = "--total-size cannot be used with --files: it gives the number of files";
    return FALSE;
  }
  if (given.contains(Option::Profile)) {
    for (const Option::Id id : {Option::Size, Option::SizeSpread, Option::Depth, Option::Width}) {
      if (!given.contains(id)) continue;
      m_strError =
          LongName(Option::Of(id)) + " cannot be used with --profile: the profile gives the sizes and the folders";
      return FALSE;
    }
    // The content is checked as a file's of one byte; the sizes are the profile's.
    m_strSize = "1";
  }
  for (const Option::Id id : {Option::Files, Option::Size}) {
    if (id == Option::Size && given.contains(Option::Profile)) continue;
    if (id == Option::Files && given.contains(Option::TotalSize)) continue;
    if (!given.contains(id)) {
      m_strError = "missing " + LongName(Option::Of(id)) + " for --tree";
      return FALSE;
    }
  }
  // SHA256SUMS lines lie at offsets of a path length that a generation's renames do not keep.
  if (m_bChecksums && (m_nGeneration > 0 || m_bChangesGiven)) {
    m_strError = "--checksums cannot be used with --generation or change options: only a first generation has its sums";
    return FALSE;
  }
  // Each part would otherwise seed from its own clock: parts begun in different seconds would be
  // pieces of different sets.
  if (m_part && !m_nSeed) {
    m_strError = "--part needs --seed: every part must make the same set, so each is given the set's seed";
    return FALSE;
  }
  return TRUE;
}

BOOL CCommandLine::CheckChangesOptions(const std::map<CommandLineOption::Id, CString>& given) {
  using Option = CommandLineOption;
  if (!m_bChanges) {
    m_strError = "--from belongs to --changes DIR";
    return FALSE;
  }
  for (const Option::Id id : {Option::From, Option::Generation}) {
    if (!given.contains(id)) {
      m_strError = "missing " + LongName(Option::Of(id)) + " for --changes";
      return FALSE;
    }
  }
  // The set's options are its manifest's; nothing is made, read or checked.
  for (const auto& [id, strValue] : given) {
    if (id == Option::Changes || id == Option::From || id == Option::Generation || id == Option::Json) continue;
    m_strError =
        "--changes reads the set's options from its manifest; " + LongName(Option::Of(id)) + " cannot be given";
    return FALSE;
  }
  return TRUE;
}

BOOL CCommandLine::CheckScanOptions(const std::map<CommandLineOption::Id, CString>& given) {
  using Option = CommandLineOption;
  if (!m_bScan) {
    m_strError = "--profile-out belongs to --scan PATH";
    return FALSE;
  }
  if (!given.contains(Option::ProfileOut)) {
    m_strError = "missing --profile-out for --scan";
    return FALSE;
  }
  for (const auto& [id, strValue] : given) {
    if (id == Option::Scan || id == Option::ProfileOut || id == Option::Jobs || id == Option::Json ||
        id == Option::Quiet)
      continue;
    m_strError = LongName(Option::Of(id)) + " cannot be used with --scan: a scan reads metadata and writes a profile";
    return FALSE;
  }
  return TRUE;
}

BOOL CCommandLine::CheckScanContentOptions(const std::map<CommandLineOption::Id, CString>& given) {
  if (!m_bScanContent) {
    m_strError = LongName(Option::Of(given.contains(Option::ContentOut) ? Option::ContentOut : Option::SampleSize)) +
                 " belongs to --scan-content PATH";
    return FALSE;
  }
  if (!given.contains(Option::ContentOut)) {
    m_strError = "missing --content-out for --scan-content";
    return FALSE;
  }
  for (const auto& [id, strValue] : given) {
    if (id == Option::ScanContent || id == Option::ContentOut || id == Option::SampleSize || id == Option::Json ||
        id == Option::Quiet) {
      continue;
    }
    m_strError =
        LongName(Option::Of(id)) + " cannot be used with --scan-content: a scan reads a sample and writes a profile";
    return FALSE;
  }
  return TRUE;
}

namespace {

const char* g_pszProgramName = "korvane-cli";

}  // namespace

const char* CCommandLine::ProgramName() { return g_pszProgramName; }

void CCommandLine::SetProgramName(const char* pszName) { g_pszProgramName = pszName; }

CString CCommandLine::HelpText(BOOL bSetsOnly) {
  constexpr size_t kHelpColumn = 30;
  const CString strName = ProgramName();
  CString strText =
      bSetsOnly ? "Usage: " + strName +
                      " --tree DIR --files N --size SIZE|MIN-MAX [OPTION]...\n"
                      "  or:  " +
                      strName +
                      " --verify --tree DIR [OPTION]...\n"
                      "Makes or checks a set of files with the ranks of an MPI job, each rank a part of it.\n"
                      "\n"
                : "Usage: " + strName +
                      " -o FILE -s SIZE [OPTION]...\n"
                      "Writes FILE of exactly SIZE bytes with the content of a mode, optionally cut into records.\n"
                      "\n";
  for (const Option& option : Option::Table()) {
    // Refused there: a set has no single output, is made only in an empty folder, and the ranks
    // are its parts.
    if (bSetsOnly &&
        (option.id == Option::Output || option.id == Option::Overwrite || option.id == Option::Part ||
         option.id == Option::Scan || option.id == Option::ProfileOut || option.id == Option::ScanContent ||
         option.id == Option::ContentOut || option.id == Option::SampleSize)) {
      continue;
    }
    CString strLeft = option.chShort ? CString("  -") + option.chShort + ", --" : CString("      --");
    strLeft += option.pszLong;
    if (option.argument == Option::Optional) strLeft += CString("[=") + option.pszValueName + "]";
    if (option.argument == Option::Value || option.argument == Option::File) {
      strLeft += CString("=") + option.pszValueName;
    }
    strLeft += "  ";
    if (strLeft.size() > kHelpColumn) strLeft += "\n" + CString(kHelpColumn, ' ');
    strText += strLeft.append(kHelpColumn - std::min(kHelpColumn, strLeft.size()), ' ');
    for (const char* p = bSetsOnly && option.pszSetHelp ? option.pszSetHelp : option.pszHelp; *p; ++p) {
      strText += *p;
      if (*p == '\n') strText.append(kHelpColumn, ' ');
    }
    if (const Option* pNeeded = NeededBy(option.id)) {
      strText += "\n" + CString(kHelpColumn, ' ') + "(only with " + LongName(*pNeeded) + ")";
    } else if (option.nImpliedMode >= 0) {
      strText += "\n" + CString(kHelpColumn, ' ') + "(implies --mode " + ModeName(option.nImpliedMode) + ")";
    }
    strText += "\n";
  }
  strText += bSetsOnly
                 ? "\n"
                   "Records: with --line-breaks or --sequence-numbers each file is cut into records of R bytes,\n"
                   "written over its content. Ctrl+C, SIGTERM or SIGHUP cancels the set on every rank: the files\n"
                   "the run made are deleted, or with --keep-partial the complete ones are kept, with no manifest.\n"
                   "\n"
                   "Random content and the sizes of a MIN-MAX range come from --seed, else from the time; the\n"
                   "report names the seed.\n"
                   "\n"
                   "Exit status: 0 completed (with --verify: every file is as expected), 1 refused by a check,\n"
                   "2 file error (with --verify also: no manifest), 3 cancelled, 4 a file differs, is missing\n"
                   "or is not the set's (--verify), 64 bad usage.\n"
                 : "\n"
                   "Records: with --line-breaks or --sequence-numbers the file is cut into records of R bytes,\n"
                   "written over the content. An existing FILE is replaced after a yes on a terminal, or with\n"
                   "--overwrite. Ctrl+C cancels; the partial file is then deleted unless kept.\n"
                   "\n"
                   "With --output - the bytes go to standard output, unless it is a terminal and they are not\n"
                   "printable. Random content without --seed is seeded with the time; the report names the seed.\n"
                   "\n"
                   "Exit status: 0 completed (with --verify: the file is as expected), 1 refused by a check,\n"
                   "2 file error, 3 cancelled, 4 the file differs (--verify), 64 bad usage, 141 the reader of\n"
                   "standard output stopped reading.\n";
  return strText;
}

CString CCommandLine::VersionText() {
  return CString(ProgramName()) + " (" + CString(kVersionInfo.pszProductName) + ") " +
         std::to_string(kVersionInfo.nMajor) + "." + std::to_string(kVersionInfo.nMinor) + "." +
         std::to_string(kVersionInfo.nRevision) +
         "\n"
         "Copyright (c) The Korvane developers; free software under the MIT License.\n";
}
