#include "res/ProgramResources.h"

#include "res/StringTable.h"

namespace {

constexpr const DialogTemplate* kDialogs[] = {&kMainFormTemplate, &kProgressTemplate, &kAboutTemplate};
constexpr const MenuTemplate* kMenus[] = {&kMainMenu};
constexpr const AcceleratorTable* kAccelerators[] = {&kMainAccelerators};
constexpr const IconResource* kIcons[] = {&kMainIcon};

}  // namespace

const ResourceModule& ProgramResources() {
  static const ResourceModule module = {kDialogs, kMenus, kAccelerators, kIcons, ProgramStrings()};
  return module;
}
