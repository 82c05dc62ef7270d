#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/Language.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowStyles.h"
#include "res/ProgramResources.h"
#include "res/resource.h"

// Every text of the window in each language: the same templates, none of their texts missing or
// empty, and the access keys of each window unique (the menu bar's titles and the controls of its
// dialog; the items of each menu among themselves).

namespace {

constexpr Language kLanguages[] = {Language::Original, Language::English, Language::Japanese};

const char* NameOf(Language language) {
  switch (language) {
    case Language::Original:
      return "original";
    case Language::English:
      return "English";
    case Language::Japanese:
      return "Japanese";
  }
  return "";
}

// The access key of a text: the character after a single "&", folded to upper case; 0 for none.
char AccessKey(const char* psz) {
  for (const char* p = psz; *p; ++p) {
    if (*p != '&') continue;
    if (p[1] == '&') {
      ++p;
      continue;
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(p[1])));
  }
  return 0;
}

bool ShowsText(const DialogControl& control) {
  if (control.kind == ControlKind::Static) return (control.dwStyle & 0x1F) != SS_ICON;
  return control.kind == ControlKind::Button;
}

// Keys used more than once among these texts, with the texts that use them.
std::map<char, std::vector<std::string>> Repeated(const std::vector<const char*>& texts) {
  std::map<char, std::vector<std::string>> byKey;
  for (const char* psz : texts) {
    if (const char chKey = AccessKey(psz)) byKey[chKey].push_back(psz);
  }
  std::erase_if(byKey, [](const auto& entry) { return entry.second.size() < 2; });
  return byKey;
}

std::string Described(const std::map<char, std::vector<std::string>>& repeated) {
  std::string str;
  for (const auto& [chKey, texts] : repeated) {
    str += std::string(1, chKey) + ":";
    for (const std::string& strText : texts) str += " \"" + strText + "\"";
    str += "; ";
  }
  return str;
}

TEST(ResourceTexts, EveryTemplateHasEveryTextInEachLanguage) {
  const ResourceModule& original = ProgramResources(Language::Original);
  for (const Language language : kLanguages) {
    SCOPED_TRACE(NameOf(language));
    const ResourceModule& module = ProgramResources(language);
    ASSERT_EQ(module.dialogs.size(), original.dialogs.size());
    for (size_t d = 0; d < module.dialogs.size(); ++d) {
      const DialogTemplate& dialog = *module.dialogs[d];
      const DialogTemplate& source = *original.dialogs[d];
      SCOPED_TRACE(dialog.nID);
      EXPECT_STRNE(dialog.pszCaption, "");
      ASSERT_EQ(dialog.controls.size(), source.controls.size());
      EXPECT_EQ(dialog.cx, source.cx);
      EXPECT_EQ(dialog.cy, source.cy);
      for (size_t i = 0; i < dialog.controls.size(); ++i) {
        const DialogControl& control = dialog.controls[i];
        const DialogControl& was = source.controls[i];
        EXPECT_EQ(control.nID, was.nID);
        EXPECT_EQ(control.cx, was.cx);
        if (*was.pszText) {
          EXPECT_STRNE(control.pszText, "") << "control #" << i + 1;
        }
        // An access key stays an access key.
        EXPECT_EQ(AccessKey(control.pszText) != 0, AccessKey(was.pszText) != 0) << control.pszText;
      }
    }
    for (size_t m = 0; m < module.menus.size(); ++m) {
      for (size_t p = 0; p < module.menus[m]->popups.size(); ++p) {
        const MenuPopup& popup = module.menus[m]->popups[p];
        EXPECT_NE(AccessKey(popup.pszText), 0) << popup.pszText;
        for (const MenuItem& item : popup.items) {
          if (item.pszText) {
            EXPECT_NE(AccessKey(item.pszText), 0) << item.pszText;
          }
        }
      }
    }
    for (const StringResource& string : module.strings) EXPECT_STRNE(string.lpszText, "") << string.nID;
  }
}

// The original's own texts give two keys twice in the main window (P to 空白 and to the number's
// position, H to the menu ﾍﾙﾌﾟ and to 文字のみ); they stay as they are. English has none twice.
TEST(ResourceTexts, AccessKeysAreUniquePerWindowInEachLanguage) {
  const std::map<Language, std::set<char>> kOriginalsRepeats = {
      {Language::Original, {'H', 'P'}}, {Language::English, {}}, {Language::Japanese, {'H', 'P'}}};
  for (const Language language : kLanguages) {
    SCOPED_TRACE(NameOf(language));
    const ResourceModule& module = ProgramResources(language);
    for (const DialogTemplate* pDialog : module.dialogs) {
      SCOPED_TRACE(pDialog->nID);
      std::vector<const char*> texts;
      for (const DialogControl& control : pDialog->controls) {
        if (ShowsText(control) && !(control.kind == ControlKind::Static && (control.dwStyle & SS_NOPREFIX))) {
          texts.push_back(control.pszText);
        }
      }
      for (const MenuTemplate* pMenu : module.menus) {
        if (pMenu->nID != pDialog->nMenuID) continue;
        for (const MenuPopup& popup : pMenu->popups) texts.push_back(popup.pszText);
      }
      const auto repeated = Repeated(texts);
      std::set<char> keys;
      for (const auto& entry : repeated) keys.insert(entry.first);
      const std::set<char> expected =
          pDialog->nID == IDD_GENERATOR_DIALOG ? kOriginalsRepeats.at(language) : std::set<char>{};
      EXPECT_EQ(keys, expected) << Described(repeated);
    }
    for (const MenuTemplate* pMenu : module.menus) {
      for (const MenuPopup& popup : pMenu->popups) {
        std::vector<const char*> items;
        for (const MenuItem& item : popup.items) {
          if (item.pszText) items.push_back(item.pszText);
        }
        EXPECT_TRUE(Repeated(items).empty()) << popup.pszText << ": " << Described(Repeated(items));
      }
    }
  }
}

}  // namespace
