#include "tree/CSetManifest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/ContentMode.h"
#include "platform/files/CFileException.h"
#include "platform/folders/CFolderBelow.h"
#include "res/Version.h"
#include "tree/CSetProfile.h"

namespace {

constexpr char kMagic[] = "korvane-set";
constexpr char kFormat[] = "1";
// Lines beyond which a manifest is taken at its word: no set is made of more files than this.
constexpr ULONGLONG kLargestListed = ULONGLONG{1} << 56;

struct Word {
  const char* pszName;
  int nValue;
};
constexpr Word kModes[] = {{"undefined", ContentUndefined},
                           {"fill", ContentFillCharacter},
                           {"random", ContentRandom},
                           {"repeat", ContentRepeatInput}};
constexpr Word kFills[] = {{"nul", 0x00}, {"space", 0x20}, {"zero", 0x30}};
constexpr Word kSpreads[] = {{"log", static_cast<int>(SizeSpread::Log)},
                             {"uniform", static_cast<int>(SizeSpread::Uniform)}};

template <size_t N>
const char* NameOf(const Word (&words)[N], int nValue) {
  for (const Word& word : words) {
    if (word.nValue == nValue) return word.pszName;
  }
  return words[0].pszName;
}

CString Decimal(ULONGLONG n) { return std::to_string(n); }

// The shortest text that reads back as the same double, without an exponent: the command line's
// decimals have none, and the first line is read as a command line.
CString Real(double n) {
  char sz[32];
  for (const int nDigits : {6, 15, 17}) {
    std::snprintf(sz, sizeof sz, "%.*g", nDigits, n);
    if (std::strtod(sz, nullptr) == n && !std::strchr(sz, 'e')) break;
  }
  return sz;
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

// A file of a set's folder read line by line in large pieces, never through a link and only when
// it is a plain file; what it holds in memory is one piece.
class CLineReader {
 public:
  explicit CLineReader(const CString& strPath) {
    const size_t nSlash = strPath.rfind('/');
    const CString strFull = nSlash == CString::npos ? "./" + strPath : strPath;
    m_folder.Open(nSlash == 0 ? CString("/") : strFull.substr(0, strFull.rfind('/')));
    CFileException error;
    CBeneath beneath = m_folder.Beneath();
    if (nSlash == 0) beneath.nSkip = 1;
    if (!m_file.Open(strFull.c_str(), CFile::modeRead, &error, beneath)) throw error;
  }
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
  ULONGLONG Length() const { return m_file.GetLength(); }

 private:
  static constexpr UINT kPiece = 1 << 20;
  static constexpr size_t kLongestLine = 1 << 16;
  CFolderBelow m_folder;  // held while the file is open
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
    add("size",
        s.m_nMinSize == s.m_nMaxSize ? Decimal(s.m_nMinSize) : Decimal(s.m_nMinSize) + "-" + Decimal(s.m_nMaxSize));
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
  if (c.m_nContentMode == ContentRandom && !c.m_strContentProfile.empty()) add("content", c.m_strContentProfile);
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
  if (s.HasGenerations()) {
    add("generation", Decimal(s.m_nGeneration));
    add("edit", Share(s.m_changes.nModify));
    add("delete", Share(s.m_changes.nDelete));
    add("rename", Share(s.m_changes.nRename));
    add("add", Share(s.m_changes.nAdd));
  }
  return strLine + "\n";
}

CString CSetManifest::Share(std::uint32_t nMillionths) {
  CString strShare = Decimal(nMillionths / 10000);
  if (const std::uint32_t nFraction = nMillionths % 10000; nFraction != 0) {
    char sz[8];
    std::snprintf(sz, sizeof sz, "%04u", static_cast<unsigned>(nFraction));
    CString strFraction = sz;
    while (strFraction.back() == '0') strFraction.pop_back();
    strShare += "." + strFraction;
  }
  return strShare + "%";
}

CString CSetManifest::Printable(std::string_view text) {
  CString strText;
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) {
      strText += ch;
      continue;
    }
    char sz[8];
    std::snprintf(sz, sizeof sz, "\\x%02X", static_cast<unsigned char>(ch));
    strText += sz;
  }
  return strText;
}

CString CSetManifest::FileLine(const TreeFile& file, bool bGenerations) {
  const CString strLine = file.strPath + "\t" + Decimal(file.nSize) + "\t" + Decimal(file.nSeed);
  return bGenerations ? strLine + "\t" + Decimal(file.nChanged) + "\n" : strLine + "\n";
}

void CSetManifest::WriteLines(const CTreeLayout& layout, ULONGLONG nFirst, ULONGLONG nEnd, CFile& out) {
  const bool bGenerations = layout.Settings().HasGenerations();
  for (ULONGLONG i = nFirst; i < nEnd; ++i) {
    const TreeFile file = layout.FileAt(i);
    if (!file.bPresent) continue;
    const CString strLine = FileLine(file, bGenerations);
    out.Write(strLine.data(), static_cast<UINT>(strLine.size()));
  }
}

namespace {

// Why a file line is not the one the first line makes, said as plainly as its text allows.
CString WhyNotTheLine(const CString& strLine, const CString& strPrevious, const CTreeLayout& layout, ULONGLONG nIndex,
                      ULONGLONG nEnd, ULONGLONG nLine) {
  const CString strAt = "line " + Decimal(nLine);
  if (nIndex >= nEnd) return strAt + " is one too many: the set's files end before it";
  const CString strPath = strLine.substr(0, strLine.find('\t'));
  const CString strSlashed = "/" + strPath + "/";
  if (strPath.starts_with("/") || strSlashed.find("/../") != CString::npos || strSlashed.find("/./") != CString::npos) {
    return strAt + " names '" + CSetManifest::Printable(strPath) + "', which is no file of the set's folder";
  }
  if (!strPrevious.empty() && strLine == strPrevious) return strAt + " repeats the line before it";
  if (nIndex + 1 < nEnd &&
      strLine == CSetManifest::FileLine(layout.FileAt(nIndex + 1), layout.Settings().HasGenerations())) {
    return strAt + " is the set's file " + Decimal(nIndex + 1) + ": the line of file " + Decimal(nIndex) +
           " is missing";
  }
  return strAt + " is not the set's file " + Decimal(nIndex) + " as its first line describes it";
}

}  // namespace

BOOL CSetManifest::Read(const CString& strPath, const OptionReader& readOptions, TreeSettings& settings,
                        CString& strError, const CTreePart* pPart, ULONGLONG nMostFiles) {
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
    strError = strPath + ": a manifest of format " + Printable(fields[1]) + ", which this version cannot read";
    return FALSE;
  }
  TreeSettings s;
  s.m_strRoot = settings.m_strRoot;
  if (const CString strWrong = readOptions(std::vector<CString>(fields.begin() + 3, fields.end()), s);
      !strWrong.empty()) {
    strError = strPath + ": line 1: " + strWrong;
    return FALSE;
  }
  s.m_strRoot = settings.m_strRoot;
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
  // Before any pass over the files: the whole manifest has a line of at least this length for
  // each, and a piece's set cannot have more files than its caller's bound.
  const ULONGLONG nShortestLine = layout.Shape() ? 6 : layout.PathLength() + 5;
  const ULONGLONG nLinesRoom =
      (reader.Length() - std::min<ULONGLONG>(reader.Length(), strLine.size() + 1)) / nShortestLine;
  // A later generation may have lost some of the first one's files: up to 99 in 100 of them.
  const ULONGLONG nRoomFor = s.m_nGeneration == 0 || nLinesRoom > kLargestListed ? nLinesRoom : 100 * (nLinesRoom + 1);
  if (s.m_nFiles > (pPart ? nMostFiles : std::min(nMostFiles, nRoomFor))) {
    strError = strPath + ": line 1: --files=" + Decimal(s.m_nFiles) +
               (pPart ? " is more files than the file system that holds the set can have (" + Decimal(nMostFiles) + ")"
                      : ", but the rest of the manifest has room for the lines of " + Decimal(nRoomFor) + " files");
    return FALSE;
  }
  const std::pair<ULONGLONG, ULONGLONG> indices =
      pPart ? pPart->Indices(layout) : std::pair<ULONGLONG, ULONGLONG>(0, layout.Files());
  const ULONGLONG nEnd = indices.second;
  ULONGLONG nIndex = indices.first;
  CString strPrevious;
  const bool bGenerations = s.HasGenerations();
  // The next index whose file is there at the set's generation, and that file.
  TreeFile file;
  const auto nextPresent = [&](ULONGLONG n) {
    for (; n < nEnd; ++n) {
      file = layout.FileAt(n);
      if (file.bPresent) break;
    }
    return n;
  };
  ULONGLONG nLine = 2, nListed = 0, nPresent = 0;
  nIndex = nextPresent(nIndex);
  for (; reader.Next(strLine); nIndex = nextPresent(nIndex + 1), ++nLine, ++nListed) {
    strLine += '\n';
    if (nIndex >= nEnd || strLine != FileLine(file, bGenerations)) {
      strError = strPath + ": " + WhyNotTheLine(strLine, strPrevious, layout, nIndex, nEnd, nLine);
      return FALSE;
    }
    strPrevious = std::move(strLine);
  }
  reader.Close();
  if (nIndex != nEnd) {
    nPresent = nListed;
    for (; nIndex < nEnd; nIndex = nextPresent(nIndex + 1)) ++nPresent;
    strError = strPath + ": lists " + Decimal(nListed) + " of " +
               (pPart ? "the " + Decimal(nPresent) + " files of part " + pPart->Text()
                      : "the set's " + Decimal(nPresent) + " files");
    return FALSE;
  }
  settings = s;
  return TRUE;
}
