#include "lang/Translate.h"

#include <algorithm>
#include <cstring>

#include "lang/Catalogue.h"

std::string Substituted(const char* pszText, std::initializer_list<std::string_view> values) {
  std::string strText;
  const std::string_view* pValue = values.begin();
  for (const char* p = pszText; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && pValue != values.end()) {
      strText += *pValue++;
      ++p;
    } else {
      strText += *p;
    }
  }
  return strText;
}

const char* Translate(const char* pszText, Language language) {
  if (language == Language::Original || !pszText) return pszText;
  const std::span<const CatalogueEntry> entries = CatalogueEntries();
  const auto it = std::lower_bound(entries.begin(), entries.end(), pszText, [](const CatalogueEntry& entry, const char* psz) {
    return std::strcmp(entry.pszText, psz) < 0;
  });
  if (it == entries.end() || std::strcmp(it->pszText, pszText) != 0) return pszText;
  return language == Language::English ? it->pszEnglish : it->pszJapanese;
}
