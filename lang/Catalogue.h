#pragma once

#include <span>

// One text of the catalogues, as the build compiles them from po/: the text as the program writes
// it, and in each language.
struct CatalogueEntry {
  const char* pszText;
  const char* pszEnglish;
  const char* pszJapanese;
};

// Every entry, sorted by its text (strcmp).
std::span<const CatalogueEntry> CatalogueEntries();
