#pragma once

#include <cstdint>

#include "platform/runtime/WinTypes.h"

// The window layer's scalar types and records, shaped as the callers know them.
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SHORT = std::int16_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using HANDLE = void*;

// A window of the layer: a dialog or one of its controls. Opaque outside platform/.
struct HWND__;
using HWND = HWND__*;

constexpr WORD LOWORD(DWORD_PTR n) { return static_cast<WORD>(n & 0xFFFF); }
constexpr WORD HIWORD(DWORD_PTR n) { return static_cast<WORD>((n >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD nLow, WORD nHigh) {
  return static_cast<WPARAM>(nLow) | (static_cast<WPARAM>(nHigh) << 16);
}
constexpr LPARAM MAKELPARAM(WORD nLow, WORD nHigh) {
  return static_cast<LPARAM>(static_cast<DWORD>(nLow) | (static_cast<DWORD>(nHigh) << 16));
}

struct POINT {
  LONG x = 0;
  LONG y = 0;
};

struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};

// A message as the keyboard filter sees it. For key messages wParam is the virtual key; the
// modifier state at the time of the key is what GetKeyState answers while the message is handled.
struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

// The head of every WM_NOTIFY record.
struct NMHDR {
  HWND hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  UINT code = 0;
};

// UDN_DELTAPOS: the position before the move and the change proposed.
struct NMUPDOWN {
  NMHDR hdr;
  int iPos = 0;
  int iDelta = 0;
};

inline constexpr int HELPINFO_WINDOW = 1;

// WM_HELP: the control help was asked for.
struct HELPINFO {
  UINT cbSize = sizeof(HELPINFO);
  int iContextType = HELPINFO_WINDOW;
  int iCtrlId = 0;
  HANDLE hItemHandle = nullptr;  // the control's HWND
  DWORD_PTR dwContextId = 0;
  POINT MousePos;
};
