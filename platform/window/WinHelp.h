#pragma once

#include "platform/window/WindowTypes.h"

// The help viewer, over the program's help file (platform/help/CHelpFile.h).

inline constexpr UINT HELP_FINDER = 0x000B;
inline constexpr UINT HELP_WM_HELP = 0x000C;

// The framework's context-help command (Shift+F1 in the accelerator table).
inline constexpr UINT AFX_ID_CONTEXT_HELP = 0xE145;

// HELP_WM_HELP: hWnd is a control and dwData the address of pairs of (control ID, help
// context) ended by (0, 0); the topic paired with the control's ID shows in a pop-up beside the
// control. HELP_FINDER: the Help Topics window lists every topic of the file; hWnd and dwData
// are not used. lpszHelp names the file, optionally followed by ">" and a window name. What
// cannot be shown (no file, no topic, no pair) the viewer says itself, in its own window.
// FALSE only for a command it does not know.
BOOL WinHelpA(HWND hWnd, LPCTSTR lpszHelp, UINT uCommand, DWORD_PTR dwData);

// Context-help mode, as a caption's help button starts it: the next click on a control of a
// dialog that offers context help asks for the control's help (WM_HELP); Esc leaves the mode.
void AfxEnterContextHelpMode();
