#include "res/ProgramResources.h"

namespace {

constexpr const DialogTemplate* kDialogs[] = {&kMainFormTemplate, &kProgressTemplate, &kAboutTemplate};
constexpr const MenuTemplate* kMenus[] = {&kMainMenu};
constexpr const AcceleratorTable* kAccelerators[] = {&kMainAccelerators};
constexpr const IconResource* kIcons[] = {&kMainIcon};

constexpr ResourceModule kModule = {kDialogs, kMenus, kAccelerators, kIcons};

}  // namespace

const ResourceModule& ProgramResources() { return kModule; }
