#include "res/ProgramResources.h"

#include <array>
#include <deque>
#include <vector>

#include "lang/Translate.h"
#include "res/StringTable.h"

namespace {

constexpr const DialogTemplate* kDialogs[] = {&kMainFormTemplate, &kProgressTemplate, &kAboutTemplate};
constexpr const MenuTemplate* kMenus[] = {&kMainMenu};
constexpr const AcceleratorTable* kAccelerators[] = {&kMainAccelerators};
constexpr const IconResource* kIcons[] = {&kMainIcon};

// The resources with every text in one language; the templates' places and sizes are the same.
class TranslatedModule {
 public:
  explicit TranslatedModule(Language language) {
    for (const DialogTemplate* pDialog : kDialogs) {
      std::vector<DialogControl>& controls =
          m_controls.emplace_back(pDialog->controls.begin(), pDialog->controls.end());
      for (DialogControl& control : controls) control.pszText = Translate(control.pszText, language);
      DialogTemplate& dialog = m_dialogs.emplace_back(*pDialog);
      dialog.pszCaption = Translate(dialog.pszCaption, language);
      dialog.controls = controls;
    }
    for (const MenuTemplate* pMenu : kMenus) {
      std::vector<MenuPopup>& popups = m_popups.emplace_back();
      for (const MenuPopup& popup : pMenu->popups) {
        std::vector<MenuItem>& items = m_items.emplace_back(popup.items.begin(), popup.items.end());
        for (MenuItem& item : items) item.pszText = item.pszText ? Translate(item.pszText, language) : nullptr;
        popups.push_back({Translate(popup.pszText, language), items});
      }
      m_menus.push_back({pMenu->nID, popups});
    }
    for (const DialogTemplate& dialog : m_dialogs) m_dialogPointers.push_back(&dialog);
    for (const MenuTemplate& menu : m_menus) m_menuPointers.push_back(&menu);
    m_module = {m_dialogPointers, m_menuPointers, kAccelerators, kIcons, ProgramStrings(language)};
  }

  const ResourceModule& Module() const { return m_module; }

 private:
  // Deques: what is stored never moves, so the spans into it hold.
  std::deque<std::vector<DialogControl>> m_controls;
  std::deque<DialogTemplate> m_dialogs;
  std::deque<std::vector<MenuItem>> m_items;
  std::deque<std::vector<MenuPopup>> m_popups;
  std::deque<MenuTemplate> m_menus;
  std::vector<const DialogTemplate*> m_dialogPointers;
  std::vector<const MenuTemplate*> m_menuPointers;
  ResourceModule m_module;
};

}  // namespace

const ResourceModule& ProgramResources(Language language) {
  static const std::array<TranslatedModule, 3> modules = {
      TranslatedModule(Language::Original), TranslatedModule(Language::English), TranslatedModule(Language::Japanese)};
  return modules[static_cast<int>(language)].Module();
}
