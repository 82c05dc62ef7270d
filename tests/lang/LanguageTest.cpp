#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "lang/Catalogue.h"
#include "lang/Language.h"
#include "lang/Translate.h"

// The language is chosen from the variables' names alone, as gettext reads them; the catalogues
// hold every text in every language.

namespace {

using Variables = std::map<std::string, std::string>;

Language Of(const Variables& variables) {
  return LanguageOf([&](const char* pszName) -> const char* {
    const auto it = variables.find(pszName);
    return it == variables.end() ? nullptr : it->second.c_str();
  });
}

TEST(Language, IsChosenAsGettextReadsTheVariables) {
  const struct {
    Variables variables;
    Language expected;
  } cases[] = {
      {{}, Language::Original},
      {{{"LANG", ""}}, Language::Original},
      {{{"LANG", "C"}}, Language::Original},
      {{{"LANG", "POSIX"}}, Language::Original},
      {{{"LANG", "C.UTF-8"}}, Language::Original},
      {{{"LANG", "C.utf8"}}, Language::Original},
      {{{"LANG", "en_US.UTF-8"}}, Language::English},
      {{{"LANG", "en"}}, Language::English},
      {{{"LANG", "ja_JP.UTF-8"}}, Language::Japanese},
      {{{"LANG", "ja_JP.eucJP"}}, Language::Japanese},
      {{{"LANG", "ja"}}, Language::Japanese},
      {{{"LANG", "de_DE.UTF-8"}}, Language::English},
      {{{"LANG", "fr_FR@euro"}}, Language::English},
      // LC_ALL before LC_MESSAGES before LANG; an empty one counts as unset.
      {{{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "en_US.UTF-8"}}, Language::Japanese},
      {{{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, Language::Original},
      {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "C"}}, Language::Japanese},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, Language::English},
      // LANGUAGE's list, first entry with a catalogue, but never in the C locale.
      {{{"LANGUAGE", "ja"}, {"LANG", "en_US.UTF-8"}}, Language::Japanese},
      {{{"LANGUAGE", "fr:ja_JP:en"}, {"LANG", "en_US.UTF-8"}}, Language::Japanese},
      {{{"LANGUAGE", "en_GB:ja"}, {"LANG", "ja_JP.UTF-8"}}, Language::English},
      {{{"LANGUAGE", "fr:de"}, {"LANG", "ja_JP.UTF-8"}}, Language::Japanese},
      {{{"LANGUAGE", ""}, {"LANG", "ja_JP.UTF-8"}}, Language::Japanese},
      {{{"LANGUAGE", "ja"}}, Language::Original},
      {{{"LANGUAGE", "ja"}, {"LANG", "C.UTF-8"}}, Language::Original},
      {{{"LANGUAGE", "en"}, {"LC_ALL", "POSIX"}, {"LANG", "ja_JP.UTF-8"}}, Language::Original},
  };
  for (const auto& c : cases) {
    std::string strCase;
    for (const auto& [strName, strValue] : c.variables) strCase += strName + "=" + strValue + " ";
    EXPECT_EQ(Of(c.variables), c.expected) << strCase;
  }
}

bool HasJapanese(const char* psz) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(psz); *p; ++p) {
    if (*p >= 0xE3) return true;  // the lead bytes of kana, CJK and the half-width forms
  }
  return false;
}

// Every text in every language: none empty, the original's Japanese kept exactly in Japanese, the
// command line's English kept in English, and no Japanese left in English.
TEST(Language, EveryTextHasEveryLanguage) {
  ASSERT_FALSE(CatalogueEntries().empty());
  for (const CatalogueEntry& entry : CatalogueEntries()) {
    SCOPED_TRACE(entry.pszText);
    EXPECT_STRNE(entry.pszEnglish, "");
    EXPECT_STRNE(entry.pszJapanese, "");
    EXPECT_FALSE(HasJapanese(entry.pszEnglish)) << entry.pszEnglish;
    EXPECT_TRUE(HasJapanese(entry.pszJapanese)) << entry.pszJapanese;
    if (HasJapanese(entry.pszText)) {
      EXPECT_STREQ(entry.pszJapanese, entry.pszText);
    } else {
      EXPECT_STREQ(entry.pszEnglish, entry.pszText);
    }
    EXPECT_STREQ(Translate(entry.pszText, Language::Original), entry.pszText);
    EXPECT_STREQ(Translate(entry.pszText, Language::English), entry.pszEnglish);
    EXPECT_STREQ(Translate(entry.pszText, Language::Japanese), entry.pszJapanese);
  }
}

// A text the catalogues do not have stays as it is, as gettext leaves it.
TEST(Language, ATextWithoutTranslationStaysAsItIs) {
  for (const Language language : {Language::Original, Language::English, Language::Japanese}) {
    EXPECT_STREQ(Translate("100%", language), "100%");
  }
}

// Values go where the text places them: in order, or by their number where a language's order
// differs; a mark without a value stays as it is.
TEST(Language, ValuesAreSubstitutedWhereTheTextPlacesThem) {
  const struct {
    const char* pszText;
    const char* pszExpected;
  } cases[] = {
      {"%s of %s", "a of b"},     {"%2$s の %1$s", "b の a"}, {"100%", "100%"},
      {"%s, %s, %s", "a, b, %s"}, {"%3$s", "%3$s"},
  };
  for (const auto& c : cases) EXPECT_EQ(Substituted(c.pszText, {"a", "b"}), c.pszExpected) << c.pszText;
}

}  // namespace
