#include "lang/Language.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// "ja_JP.UTF-8" → "ja"; "C.UTF-8" → "C".
std::string_view LanguagePart(std::string_view name) { return name.substr(0, name.find_first_of("_.@")); }

std::optional<Language> g_language;

}  // namespace

Language LanguageOf(const std::function<const char*(const char*)>& variable) {
  std::string_view locale;
  for (const char* pszName : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* pszValue = variable(pszName);
    if (pszValue && *pszValue) {
      locale = pszValue;
      break;
    }
  }
  if (locale.empty() || locale == "POSIX" || LanguagePart(locale) == "C") return Language::Original;
  const char* pszList = variable("LANGUAGE");
  std::string_view list = pszList ? pszList : "";
  while (!list.empty()) {
    const std::string_view entry = list.substr(0, list.find(':'));
    list.remove_prefix(std::min(list.size(), entry.size() + 1));
    if (LanguagePart(entry) == "ja") return Language::Japanese;
    if (LanguagePart(entry) == "en") return Language::English;
  }
  return LanguagePart(locale) == "ja" ? Language::Japanese : Language::English;
}

Language ProgramLanguage() {
  if (!g_language) g_language = LanguageOf([](const char* pszName) { return std::getenv(pszName); });
  return *g_language;
}

void SetProgramLanguage(Language language) { g_language = language; }
