#pragma once

#include <span>

#include "platform/window/WindowTypes.h"

// A dialog as data: what res/ writes for each template and CDialog builds its window from.
// Positions and sizes are in dialog units of the template's font.

enum class ControlKind {
  Static,  // SS_LEFT text, or SS_ICON with nImageID
  Edit,
  Button,       // BS_* in the style: push, default push, auto check box, auto radio, group box
  ComboBox,     // CBS_DROPDOWN; cy includes the dropped list
  UpDown,       // UDS_* in the style
  ProgressBar,  // range 0 to 100
};

inline constexpr int IDC_STATIC = -1;  // a control without an ID of its own

struct DialogControl {
  int nID = IDC_STATIC;
  ControlKind kind = ControlKind::Static;
  const char* pszText = "";  // "&" marks the access key; "&&" is a plain "&"
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
  // Every control is a visible child; WS_CHILD and WS_VISIBLE may be left out. WS_GROUP,
  // WS_TABSTOP, WS_DISABLED, WS_BORDER and the kind's own bits are what count.
  DWORD dwStyle = 0;
  DWORD dwExStyle = 0;
  UINT nImageID = 0;  // SS_ICON: the icon resource shown
};

struct DialogTemplate {
  UINT nID = 0;
  const char* pszCaption = "";
  short x = 0;  // relative to the owner's client area, or the screen without an owner
  short y = 0;
  short cx = 0;  // the client area, menu bar not included
  short cy = 0;
  DWORD dwStyle = 0;    // WS_VISIBLE shows a modeless dialog on creation; DS_CENTER centres it
  DWORD dwExStyle = 0;  // WS_EX_CONTEXTHELP: controls answer context help with WM_HELP
  const char* pszFontFace = "";
  int nPointSize = 9;
  UINT nMenuID = 0;                         // 0: no menu bar
  std::span<const DialogControl> controls;  // template order: tab order and groups
};
