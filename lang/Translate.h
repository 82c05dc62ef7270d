#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "lang/Language.h"

// Marks a text for the catalogues (po/) where it is written, to be translated where it is shown.
constexpr const char* N_(const char* pszText) { return pszText; }

// The text in that language from the catalogues: the text itself in Original, and where the
// catalogues do not have it.
const char* Translate(const char* pszText, Language language);

// The text in the program's language; marks it for the catalogues too.
inline const char* Tr(const char* pszText) { return Translate(pszText, ProgramLanguage()); }

// A translated text with each "%s" replaced by the next value, and "%N$s" by the Nth: a language
// places them where its sentence needs them.
std::string Substituted(const char* pszText, std::initializer_list<std::string_view> values);
