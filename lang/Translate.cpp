#include "lang/Translate.h"

#include <algorithm>
#include <cstring>

#include "lang/Catalogue.h"

std::string Substituted(const char* pszText, std::initializer_list<std::string_view> values) {
  std::string strText;
  size_t nNext = 0;
  for (const char* p = pszText; *p; ++p) {
    size_t nIndex = nNext;
    const char* pEnd = nullptr;
    if (p[0] == '%' && p[1] == 's') {
      pEnd = p + 1;
      ++nNext;
    } else if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
      // "%2$s": the second value, where a language's order differs from the text's.
      const char* q = p + 1;
      size_t nNumber = 0;
      while (*q >= '0' && *q <= '9') nNumber = nNumber * 10 + static_cast<size_t>(*q++ - '0');
      if (q[0] == '$' && q[1] == 's') {
        pEnd = q + 1;
        nIndex = nNumber - 1;
      }
    }
    if (pEnd && nIndex < values.size()) {
      strText += values.begin()[nIndex];
      p = pEnd;
    } else {
      strText += *p;
    }
  }
  return strText;
}

const char* Translate(const char* pszText, Language language) {
  if (language == Language::Original || !pszText) return pszText;
  const std::span<const CatalogueEntry> entries = CatalogueEntries();
  const auto it = std::lower_bound(
      entries.begin(), entries.end(), pszText,
      [](const CatalogueEntry& entry, const char* psz) { return std::strcmp(entry.pszText, psz) < 0; });
  if (it == entries.end() || std::strcmp(it->pszText, pszText) != 0) return pszText;
  return language == Language::English ? it->pszEnglish : it->pszJapanese;
}
