// Compiles the catalogues of po/ into the program's table of texts, and refuses, naming the file
// and line, any text the program marks (the template from xgettext) that a language lacks, an
// empty or fuzzy translation, and an entry the program no longer has.
//   korvane_make_catalogue TEMPLATE.pot en.po ja.po OUTPUT.cpp

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Entry {
  std::string strText;
  int nLine = 0;
  bool bFuzzy = false;
};

// msgid → (msgstr, where); the header (msgid "") left out.
using Catalogue = std::map<std::string, Entry>;

bool Unquote(const std::string& strLine, size_t nAt, std::string& strOut) {
  const size_t nOpen = strLine.find('"', nAt);
  if (nOpen == std::string::npos || strLine.back() != '"' || strLine.size() < nOpen + 2) return false;
  for (size_t i = nOpen + 1; i + 1 < strLine.size(); ++i) {
    char ch = strLine[i];
    if (ch == '\\' && i + 2 < strLine.size()) {
      switch (strLine[++i]) {
        case 'n':
          ch = '\n';
          break;
        case 't':
          ch = '\t';
          break;
        case '"':
          ch = '"';
          break;
        case '\\':
          ch = '\\';
          break;
        default:
          return false;
      }
    } else if (ch == '"') {
      return false;
    }
    strOut += ch;
  }
  return true;
}

bool Read(const std::string& strPath, Catalogue& catalogue) {
  std::ifstream in(strPath);
  if (!in) {
    std::cerr << strPath << ": cannot be read\n";
    return false;
  }
  std::string strLine, strId, strStr;
  std::string* pField = nullptr;
  bool bFuzzy = false, bFuzzyNext = false;
  int nLine = 0, nEntryLine = 0;
  const auto finish = [&]() {
    if (pField && !strId.empty()) catalogue[strId] = {strStr, nEntryLine, bFuzzy};
    strId.clear();
    strStr.clear();
    pField = nullptr;
  };
  while (std::getline(in, strLine)) {
    ++nLine;
    if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
    if (strLine.empty()) continue;
    if (strLine[0] == '#') {
      if (strLine.starts_with("#,") && strLine.find("fuzzy") != std::string::npos) bFuzzyNext = true;
      continue;
    }
    if (strLine.starts_with("msgid ")) {
      finish();
      bFuzzy = bFuzzyNext;
      bFuzzyNext = false;
      nEntryLine = nLine;
      pField = &strId;
    } else if (strLine.starts_with("msgstr ")) {
      if (pField != &strId) {
        std::cerr << strPath << ":" << nLine << ": msgstr without its msgid\n";
        return false;
      }
      pField = &strStr;
    } else if (strLine[0] != '"' || !pField) {
      std::cerr << strPath << ":" << nLine << ": not a line of a catalogue\n";
      return false;
    }
    if (!Unquote(strLine, 0, *pField)) {
      std::cerr << strPath << ":" << nLine << ": a text must be one quoted string\n";
      return false;
    }
  }
  finish();
  return true;
}

std::string Quoted(const std::string& str) {
  std::string strOut = "\"";
  for (const char ch : str) {
    switch (ch) {
      case '\n':
        strOut += "\\n";
        break;
      case '\t':
        strOut += "\\t";
        break;
      case '"':
        strOut += "\\\"";
        break;
      case '\\':
        strOut += "\\\\";
        break;
      case '?':
        strOut += "\\?";
        break;  // no trigraphs
      default:
        strOut += ch;
    }
  }
  return strOut + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: korvane_make_catalogue TEMPLATE.pot en.po ja.po OUTPUT.cpp\n";
    return 64;
  }
  Catalogue marked, english, japanese;
  if (!Read(argv[1], marked) || !Read(argv[2], english) || !Read(argv[3], japanese)) return 1;
  bool bComplete = true;
  for (const auto& [pszPath, catalogue] :
       {std::pair<const char*, const Catalogue*>{argv[2], &english}, {argv[3], &japanese}}) {
    for (const auto& [strId, entry] : marked) {
      const auto it = catalogue->find(strId);
      if (it == catalogue->end()) {
        std::cerr << pszPath << ": no translation of " << Quoted(strId) << " (marked at " << argv[1] << ":"
                  << entry.nLine << ")\n";
        bComplete = false;
      } else if (it->second.strText.empty() || it->second.bFuzzy) {
        std::cerr << pszPath << ":" << it->second.nLine << ": the translation of " << Quoted(strId) << " is "
                  << (it->second.bFuzzy ? "fuzzy" : "empty") << "\n";
        bComplete = false;
      }
    }
    for (const auto& [strId, entry] : *catalogue) {
      if (!marked.contains(strId)) {
        std::cerr << pszPath << ":" << entry.nLine << ": " << Quoted(strId) << " is no text of the program's\n";
        bComplete = false;
      }
    }
  }
  if (!bComplete) return 1;
  std::ostringstream out;
  out << "// Made by korvane_make_catalogue from po/: edit the catalogues, not this.\n"
         "#include \"lang/Catalogue.h\"\n\nnamespace {\n\nconstexpr CatalogueEntry kEntries[] = {\n";
  for (const auto& [strId, entry] : marked) {  // std::map orders as strcmp does
    out << "    {" << Quoted(strId) << ",\n     " << Quoted(english.at(strId).strText) << ",\n     "
        << Quoted(japanese.at(strId).strText) << "},\n";
  }
  out << "};\n\n}  // namespace\n\nstd::span<const CatalogueEntry> CatalogueEntries() { return kEntries; }\n";
  std::ofstream file(argv[4]);
  file << out.str();
  return file.good() ? 0 : 1;
}
