#include "platform/window/ResourceModule.h"

namespace {

const ResourceModule* g_pModule = nullptr;

template <typename Resource>
const Resource* FindByID(std::span<const Resource* const> resources, UINT nID) {
  for (const Resource* pResource : resources) {
    if (pResource->nID == nID) return pResource;
  }
  return nullptr;
}

}  // namespace

const ResourceModule* AfxSetResourceModule(const ResourceModule* pModule) {
  const ResourceModule* pPrevious = g_pModule;
  g_pModule = pModule;
  AfxSetStringTable(pModule ? pModule->strings : std::span<const StringResource>());
  return pPrevious;
}

const DialogTemplate* AfxFindDialogTemplate(UINT nID) {
  return g_pModule ? FindByID(g_pModule->dialogs, nID) : nullptr;
}

const MenuTemplate* AfxFindMenuTemplate(UINT nID) { return g_pModule ? FindByID(g_pModule->menus, nID) : nullptr; }

const AcceleratorTable* AfxFindAcceleratorTable(UINT nID) {
  return g_pModule ? FindByID(g_pModule->accelerators, nID) : nullptr;
}

const IconResource* AfxFindIconResource(UINT nID) { return g_pModule ? FindByID(g_pModule->icons, nID) : nullptr; }

HACCEL LoadAccelerators(UINT nID) { return AfxFindAcceleratorTable(nID); }

HICON LoadIcon(UINT nID) { return AfxFindIconResource(nID); }
