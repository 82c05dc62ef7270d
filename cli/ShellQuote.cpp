#include "cli/ShellQuote.h"

#include <algorithm>

namespace {

bool IsControl(char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; }

}  // namespace

CString Quoted(std::string_view word) {
  if (word.empty()) return "''";
  CString strText;
  for (size_t i = 0; i < word.size();) {
    if (word[i] == '\'') {
      strText += "\\'";
      ++i;
      continue;
    }
    if (!IsControl(word[i])) {
      size_t nEnd = i;
      while (nEnd < word.size() && word[nEnd] != '\'' && !IsControl(word[nEnd])) ++nEnd;
      strText.append("'").append(word.substr(i, nEnd - i)).append("'");
      i = nEnd;
      continue;
    }
    strText += "$'";
    for (; i < word.size() && IsControl(word[i]); ++i) {
      const unsigned char ch = static_cast<unsigned char>(word[i]);
      if (ch >= '\t' && ch <= '\r') {
        strText += '\\';
        strText += "tnvfr"[ch - '\t'];
      } else {
        strText += '\\';
        strText += static_cast<char>('0' + (ch >> 6));
        strText += static_cast<char>('0' + (ch >> 3 & 7));
        strText += static_cast<char>('0' + (ch & 7));
      }
    }
    strText += '\'';
  }
  return strText;
}

CString ShownName(std::string_view name) {
  if (std::none_of(name.begin(), name.end(), IsControl)) return CString(name);
  return Quoted(name);
}
