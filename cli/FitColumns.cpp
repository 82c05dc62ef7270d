#include "cli/FitColumns.h"

#include <cstddef>
#include <vector>

namespace {

struct Glyph {
  CString strBytes;
  int nColumns;
};

int ColumnsOfCodePoint(char32_t c) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
      (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
      (c >= 0xFE20 && c <= 0xFE2F)) {
    return 0;
  }
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
      (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD)) {
    return 2;
  }
  return 1;
}

// The characters of the text as a terminal is to be given them.
std::vector<Glyph> GlyphsOf(const CString& strText) {
  std::vector<Glyph> glyphs;
  const auto* p = reinterpret_cast<const unsigned char*>(strText.data());
  const size_t nSize = strText.size();
  for (size_t i = 0; i < nSize;) {
    const unsigned char ch = p[i];
    const size_t nLength = ch < 0x80             ? 1
                           : (ch & 0xE0) == 0xC0 ? 2
                           : (ch & 0xF0) == 0xE0 ? 3
                           : (ch & 0xF8) == 0xF0 ? 4
                                                 : 0;
    char32_t c = nLength == 1 ? ch : nLength == 2 ? ch & 0x1F : nLength == 3 ? ch & 0x0F : ch & 0x07;
    bool bWhole = nLength > 0 && i + nLength <= nSize;
    for (size_t k = 1; bWhole && k < nLength; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) bWhole = false;
      c = c << 6 | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and code points past the last are no characters either.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (bWhole && (c < kLeast[nLength] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) bWhole = false;
    if (!bWhole || c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      glyphs.push_back({"?", 1});
      ++i;
      continue;
    }
    glyphs.push_back({strText.substr(i, nLength), ColumnsOfCodePoint(c)});
    i += nLength;
  }
  return glyphs;
}

int ColumnsOf(const std::vector<Glyph>& glyphs) {
  int nColumns = 0;
  for (const Glyph& glyph : glyphs) nColumns += glyph.nColumns;
  return nColumns;
}

CString Joined(const std::vector<Glyph>& glyphs, size_t nFrom, size_t nTo) {
  CString strText;
  for (size_t i = nFrom; i < nTo; ++i) strText += glyphs[i].strBytes;
  return strText;
}

constexpr char kGivenWay[] = "...";
constexpr int kGivenWayColumns = 3;

}  // namespace

int ColumnsOf(const CString& strText) { return ColumnsOf(GlyphsOf(strText)); }

CString FitToColumns(const CString& strPath, const CString& strRest, int nColumns) {
  const std::vector<Glyph> path = GlyphsOf(strPath);
  const std::vector<Glyph> rest = GlyphsOf(strRest);
  const int nPathColumns = ColumnsOf(path);
  const int nRestColumns = ColumnsOf(rest);
  const int nRoom = nColumns - 1;
  if (nColumns <= 0 || nPathColumns + nRestColumns <= nRoom)
    return Joined(path, 0, path.size()) + Joined(rest, 0, rest.size());
  // The path's end, as much of it as leaves room for the rest.
  size_t nKeptFrom = path.size();
  for (int nKept = kGivenWayColumns; nKeptFrom > 0 && nKept + path[nKeptFrom - 1].nColumns + nRestColumns <= nRoom;) {
    nKept += path[--nKeptFrom].nColumns;
  }
  std::vector<Glyph> line;
  if (!path.empty()) line.push_back({kGivenWay, kGivenWayColumns});
  line.insert(line.end(), path.begin() + static_cast<std::ptrdiff_t>(nKeptFrom), path.end());
  line.insert(line.end(), rest.begin(), rest.end());
  int nUsed = 0;
  size_t nEnd = 0;
  while (nEnd < line.size() && nUsed + line[nEnd].nColumns <= nRoom) nUsed += line[nEnd++].nColumns;
  return Joined(line, 0, nEnd);
}
