#pragma once

#include <span>

#include "platform/window/WindowTypes.h"

// Accelerator tables as data, and their translation of key messages into commands.

inline constexpr BYTE FVIRTKEY = 0x01;  // the only kind of entry the layer knows
inline constexpr BYTE FNOINVERT = 0x02;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

struct AcceleratorEntry {
  BYTE fVirt = FVIRTKEY;  // FVIRTKEY and the modifiers that must be down, exactly
  WORD key = 0;           // virtual key: 'G', VK_F1
  WORD cmd = 0;
};

struct AcceleratorTable {
  UINT nID = 0;
  std::span<const AcceleratorEntry> entries;
};

using HACCEL = const AcceleratorTable*;

// The table nID of the installed resources, or nullptr.
HACCEL LoadAccelerators(UINT nID);

// A WM_KEYDOWN or WM_SYSKEYDOWN whose key and modifiers match an entry becomes WM_COMMAND (the
// entry's command, notification 1) sent to hWnd before this returns; TRUE when it did.
BOOL TranslateAccelerator(HWND hWnd, HACCEL hAccel, MSG* pMsg);
