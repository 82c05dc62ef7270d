#pragma once

#include <span>

#include "platform/messages/StringResource.h"
#include "platform/runtime/WinTypes.h"
#include "platform/window/AcceleratorTable.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/IconResource.h"
#include "platform/window/MenuTemplate.h"

// The resources the window layer finds by ID: the program's from res/, a test's own.
struct ResourceModule {
  std::span<const DialogTemplate* const> dialogs;
  std::span<const MenuTemplate* const> menus;
  std::span<const AcceleratorTable* const> accelerators;
  std::span<const IconResource* const> icons;
  std::span<const StringResource> strings;
};

// Installs the resources that CDialog, LoadAccelerators, LoadIcon and the menu bar look in, and
// the module's strings as the string table; returns the previous ones. Nothing is found before a module is installed.
const ResourceModule* AfxSetResourceModule(const ResourceModule* pModule);

const DialogTemplate* AfxFindDialogTemplate(UINT nID);
const MenuTemplate* AfxFindMenuTemplate(UINT nID);
const AcceleratorTable* AfxFindAcceleratorTable(UINT nID);
const IconResource* AfxFindIconResource(UINT nID);
