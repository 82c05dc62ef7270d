#pragma once

#include "platform/window/CWnd.h"
#include "platform/window/WindowTypes.h"

// The layer's way into the protected parts of CWnd.
class WindowLayer {
 public:
  static LRESULT WindowProc(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return wnd.WindowProc(message, wParam, lParam);
  }
};
