#include "tree/CSetManifest.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/ContentMode.h"
#include "res/Version.h"
#include "tree/CSetProfile.h"

namespace {

constexpr char kMagic[] = "korvane-set";
constexpr char kFormat[] = "1";

struct Word {
  const char* pszName;
  int nValue;
};
constexpr Word kModes[] = {
    {"undefined", ContentUndefined}, {"fill", ContentFillCharacter}, {"random", ContentRandom}, {"repeat", ContentRepeatInput}};
constexpr Word kFills[] = {{"nul", 0x00}, {"space", 0x20}, {"zero", 0x30}};
constexpr Word kSpreads[] = {{"log", static_cast<int>(SizeSpread::Log)}, {"uniform", static_cast<int>(SizeSpread::Uniform)}};

template <size_t N>
const char* NameOf(const Word (&words)[N], int nValue) {
  for (const Word& word : words) {
    if (word.nValue == nValue) return word.pszName;
  }
  return words[0].pszName;
}

template <size_t N>
bool ValueOf(const Word (&words)[N], std::string_view name, int& nValue) {
  for (const Word& word : words) {
    if (name == word.pszName) {
      nValue = word.nValue;
      return true;
    }
  }
  return false;
}

CString Decimal(ULONGLONG n) { return std::to_string(n); }

// The shortest text that reads back as the same double.
CString Real(double n) {
  char sz[32];
  for (const int nDigits : {6, 15, 17}) {
    std::snprintf(sz, sizeof sz, "%.*g", nDigits, n);
    if (std::strtod(sz, nullptr) == n) break;
  }
  return sz;
}

bool ParseReal(std::string_view text, double& nValue) {
  if (text.empty() || text.size() > 30 || text.find_first_not_of("0123456789.e+-") != std::string_view::npos) return false;
  const CString strText(text);
  char* pEnd = nullptr;
  nValue = std::strtod(strText.c_str(), &pEnd);
  return *pEnd == '\0' && nValue > 0;
}

bool ParseNumber(std::string_view text, ULONGLONG& nValue) {
  if (text.empty() || text.size() > 20) return false;
  nValue = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
    if (__builtin_mul_overflow(nValue, 10ull, &nValue) || __builtin_add_overflow(nValue, ULONGLONG(ch - '0'), &nValue)) return false;
  }
  return true;
}

bool ParseInt(std::string_view text, int& nValue) {
  ULONGLONG n = 0;
  if (!ParseNumber(text, n) || n > 0x7FFFFFFF) return false;
  nValue = static_cast<int>(n);
  return true;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t nAt = 0;;) {
    const size_t nTab = line.find('\t', nAt);
    fields.push_back(line.substr(nAt, nTab - nAt));
    if (nTab == std::string_view::npos) return fields;
    nAt = nTab + 1;
  }
}

// One option of the first line into the settings; false when it is none of the format's.
bool TakeOption(std::string_view field, TreeSettings& s) {
  if (!field.starts_with("--")) return false;
  const size_t nEqual = field.find('=');
  const std::string_view name = field.substr(2, nEqual == std::string_view::npos ? std::string_view::npos : nEqual - 2);
  const bool bValue = nEqual != std::string_view::npos;
  const std::string_view value = bValue ? field.substr(nEqual + 1) : std::string_view();
  GenerationSettings& c = s.m_content;
  int n = 0;
  if (!bValue) {
    BOOL* const pFlag = name == "text-only"          ? &c.m_bTextOnly
                        : name == "line-breaks"      ? &c.m_bLineBreaks
                        : name == "sequence-numbers" ? &c.m_bSequenceNumbers
                                                     : nullptr;
    if (pFlag) *pFlag = TRUE;
    return pFlag != nullptr;
  }
  if (name == "files") return ParseNumber(value, s.m_nFiles);
  if (name == "profile") {
    s.m_strProfile = CString(value);
    return !value.empty();
  }
  if (name == "size") {
    const size_t nDash = value.find('-');
    if (nDash == std::string_view::npos) return ParseNumber(value, s.m_nMinSize) && ParseNumber(value, s.m_nMaxSize);
    return ParseNumber(value.substr(0, nDash), s.m_nMinSize) && ParseNumber(value.substr(nDash + 1), s.m_nMaxSize);
  }
  if (name == "size-spread") {
    if (!ValueOf(kSpreads, value, n)) return false;
    s.m_spread = static_cast<SizeSpread>(n);
    return true;
  }
  if (name == "depth") return ParseInt(value, s.m_nDepth);
  if (name == "width") return ParseInt(value, s.m_nWidth);
  if (name == "seed") {
    ULONGLONG nSeed = 0;
    if (!ParseNumber(value, nSeed) || nSeed > 0xFFFFFFFFull) return false;
    s.m_nSeed = static_cast<unsigned int>(nSeed);
    return true;
  }
  if (name == "mode") return ValueOf(kModes, value, c.m_nContentMode);
  if (name == "fill") {
    if (!ValueOf(kFills, value, n)) return false;
    c.m_chFill = static_cast<char>(n);
    return true;
  }
  if (name == "input") {
    c.m_strInputFile = CString(value);
    return !value.empty();
  }
  if (name == "text-only") {
    c.m_bAsciiText = value == "ascii";
    return c.m_bAsciiText != FALSE;
  }
  if (name == "compress-ratio") return ParseReal(value, c.m_dCompressRatio);
  if (name == "compress-with") {
    c.m_bCompressWithZeros = value == "zeros";
    return value == "zeros" || value == "copies";
  }
  if (name == "dedupe-ratio") return ParseReal(value, c.m_dDedupeRatio);
  if (name == "dedupe-unit") return ParseInt(value, c.m_nDedupeUnit);
  if (name == "record-length") return ParseInt(value, c.m_nRecordLength);
  if (name == "sequence-position") return ParseInt(value, c.m_nSequencePosition);
  if (name == "sequence-length") return ParseInt(value, c.m_nSequenceLength);
  return false;
}

// A file read line by line in large pieces; what it holds in memory is one piece.
class CLineReader {
 public:
  explicit CLineReader(const CString& strPath) : m_file(strPath.c_str(), CFile::modeRead) {}
  // The next line without its "\n"; false at the end. A last line without "\n" is a line.
  bool Next(CString& strLine) {
    strLine.clear();
    for (;;) {
      if (m_nAt == m_buffer.size()) {
        m_buffer.resize(kPiece);
        const UINT nGot = m_file.Read(m_buffer.data(), kPiece);
        m_buffer.resize(nGot);
        m_nAt = 0;
        if (nGot == 0) return !strLine.empty();
      }
      const char* pBegin = m_buffer.data() + m_nAt;
      const char* pEnd = m_buffer.data() + m_buffer.size();
      const char* pNewline = static_cast<const char*>(std::memchr(pBegin, '\n', static_cast<size_t>(pEnd - pBegin)));
      if (!pNewline) {
        strLine.append(pBegin, pEnd);
        m_nAt = m_buffer.size();
        if (strLine.size() > kLongestLine) return true;  // not a manifest's; the caller refuses it
        continue;
      }
      strLine.append(pBegin, pNewline);
      m_nAt = static_cast<size_t>(pNewline - m_buffer.data()) + 1;
      return true;
    }
  }
  void Close() { m_file.Close(); }

 private:
  static constexpr UINT kPiece = 1 << 20;
  static constexpr size_t kLongestLine = 1 << 16;
  CFile m_file;
  std::vector<char> m_buffer;
  size_t m_nAt = 0;
};

}  // namespace

CString CSetManifest::HeaderLine(const TreeSettings& s) {
  const GenerationSettings& c = s.m_content;
  CString strLine = CString(kMagic) + "\t" + kFormat + "\tkorvane " + std::to_string(kVersionInfo.nMajor) + "." +
                    std::to_string(kVersionInfo.nMinor) + "." + std::to_string(kVersionInfo.nRevision);
  const auto add = [&strLine](const CString& strName, const CString& strValue) {
    strLine += "\t--" + strName;
    if (!strValue.empty()) strLine += "=" + strValue;
  };
  add("files", Decimal(s.m_nFiles));
  if (s.m_pProfile) {
    add("profile", s.m_strProfile);
  } else {
    add("size", s.m_nMinSize == s.m_nMaxSize ? Decimal(s.m_nMinSize) : Decimal(s.m_nMinSize) + "-" + Decimal(s.m_nMaxSize));
    add("size-spread", NameOf(kSpreads, static_cast<int>(s.m_spread)));
    add("depth", Decimal(static_cast<ULONGLONG>(s.m_nDepth)));
    add("width", Decimal(static_cast<ULONGLONG>(s.m_nWidth)));
  }
  add("seed", Decimal(s.m_nSeed));
  add("mode", NameOf(kModes, c.m_nContentMode));
  if (c.m_nContentMode == ContentFillCharacter) add("fill", NameOf(kFills, static_cast<unsigned char>(c.m_chFill)));
  if (c.m_nContentMode == ContentRandom && c.m_bTextOnly) add("text-only", "");
  if (c.m_nContentMode == ContentRandom && c.m_bAsciiText) add("text-only", "ascii");
  if (c.m_nContentMode == ContentRepeatInput) add("input", c.m_strInputFile);
  if (c.m_nContentMode == ContentRandom && c.m_dCompressRatio > 0) {
    add("compress-ratio", Real(c.m_dCompressRatio));
    add("compress-with", c.m_bCompressWithZeros ? "zeros" : "copies");
  }
  if (c.m_nContentMode == ContentRandom && c.m_dDedupeRatio > 0) {
    add("dedupe-ratio", Real(c.m_dDedupeRatio));
    add("dedupe-unit", Decimal(static_cast<ULONGLONG>(c.m_nDedupeUnit)));
  }
  if (c.m_bLineBreaks) add("line-breaks", "");
  if (c.m_bSequenceNumbers) add("sequence-numbers", "");
  if (c.m_bLineBreaks || c.m_bSequenceNumbers) {
    add("record-length", Decimal(static_cast<ULONGLONG>(c.m_nRecordLength)));
    if (c.m_bSequenceNumbers) {
      add("sequence-position", Decimal(static_cast<ULONGLONG>(c.m_nSequencePosition)));
      add("sequence-length", Decimal(static_cast<ULONGLONG>(c.m_nSequenceLength)));
    }
  }
  return strLine + "\n";
}

CString CSetManifest::FileLine(const TreeFile& file) {
  return file.strPath + "\t" + Decimal(file.nSize) + "\t" + Decimal(file.nSeed) + "\n";
}

void CSetManifest::WriteLines(const CTreeLayout& layout, ULONGLONG nFirst, ULONGLONG nEnd, CFile& out) {
  for (ULONGLONG i = nFirst; i < nEnd; ++i) {
    const CString strLine = FileLine(layout.FileAt(i));
    out.Write(strLine.data(), static_cast<UINT>(strLine.size()));
  }
}

BOOL CSetManifest::Read(const CString& strPath, TreeSettings& settings, CString& strError, const CTreePart* pPart) {
  CLineReader reader(strPath);
  CString strLine;
  if (!reader.Next(strLine)) {
    strError = strPath + ": empty, not a set's manifest";
    return FALSE;
  }
  const std::vector<std::string_view> fields = Fields(strLine);
  if (fields.size() < 3 || fields[0] != kMagic) {
    strError = strPath + ": not a set's manifest";
    return FALSE;
  }
  if (fields[1] != kFormat) {
    strError = strPath + ": a manifest of format " + CString(fields[1]) + ", which this version cannot read";
    return FALSE;
  }
  TreeSettings s;
  s.m_strRoot = settings.m_strRoot;
  for (size_t i = 3; i < fields.size(); ++i) {
    if (!TakeOption(fields[i], s)) {
      strError = strPath + ": line 1: cannot read '" + CString(fields[i]) + "'";
      return FALSE;
    }
  }
  if (!s.m_strProfile.empty()) {
    CString strWhy;
    s.m_pProfile = CSetProfile::OfSet(s.m_strRoot, s.m_strProfile, strWhy);
    if (!s.m_pProfile) {
      strError = strPath + ": line 1: --profile=" + s.m_strProfile + ": " + strWhy;
      return FALSE;
    }
  }
  if (const CString strWrong = CTreeLayout::Check(s); !strWrong.empty()) {
    strError = strPath + ": line 1: " + strWrong;
    return FALSE;
  }
  const CTreeLayout layout(s);
  const auto [nFirst, nEnd] = pPart ? pPart->Indices(layout) : std::pair<ULONGLONG, ULONGLONG>(0, s.m_nFiles);
  ULONGLONG nIndex = nFirst;
  for (; reader.Next(strLine); ++nIndex) {
    strLine += '\n';
    if (nIndex >= nEnd || strLine != FileLine(layout.FileAt(nIndex))) {
      strError = strPath + ": line " + Decimal(nIndex - nFirst + 2) + " is not the set's file " + Decimal(nIndex) +
                 " as its first line describes it";
      return FALSE;
    }
  }
  reader.Close();
  if (nIndex != nEnd) {
    strError = strPath + ": lists " + Decimal(nIndex - nFirst) + " of " +
               (pPart ? "the " + Decimal(nEnd - nFirst) + " files of part " + pPart->Text()
                      : "the set's " + Decimal(s.m_nFiles) + " files");
    return FALSE;
  }
  settings = s;
  return TRUE;
}
