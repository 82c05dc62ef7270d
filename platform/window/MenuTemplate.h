#pragma once

#include <span>

#include "platform/runtime/WinTypes.h"

// A menu bar as data.

// A command item; pszText nullptr makes a separator. Text after "\t" is shown in the key column
// only: keys reach commands through the accelerator table, never through the menu.
struct MenuItem {
  const char* pszText = nullptr;
  UINT nID = 0;
};

struct MenuPopup {
  const char* pszText = "";  // "&" marks the access key
  std::span<const MenuItem> items;
};

struct MenuTemplate {
  UINT nID = 0;
  std::span<const MenuPopup> popups;
};
