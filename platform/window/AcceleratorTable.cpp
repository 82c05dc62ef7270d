#include "platform/window/AcceleratorTable.h"

#include <cassert>

#include "platform/window/MessageQueue.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/qt/WindowRecord.h"

namespace {

constexpr WORD kAcceleratorCode = 1;

BOOL IsDown(WPARAM nVirtKey) { return GetKeyState(static_cast<int>(nVirtKey)) < 0; }

}  // namespace

BOOL TranslateAccelerator(HWND hWnd, HACCEL hAccel, MSG* pMsg) {
  if (!hWnd || !hAccel || !pMsg) return FALSE;
  if (pMsg->message != WM_KEYDOWN && pMsg->message != WM_SYSKEYDOWN) return FALSE;
  const BOOL bShift = IsDown(VK_SHIFT);
  const BOOL bControl = IsDown(VK_CONTROL);
  const BOOL bAlt = IsDown(VK_MENU);
  for (const AcceleratorEntry& entry : hAccel->entries) {
    assert((entry.fVirt & FVIRTKEY) && "only virtual-key entries are translated");
    if (entry.key != pMsg->wParam) continue;
    if (bool(entry.fVirt & FSHIFT) != bool(bShift) || bool(entry.fVirt & FCONTROL) != bool(bControl) ||
        bool(entry.fVirt & FALT) != bool(bAlt)) {
      continue;
    }
    AfxCallWindowProc(hWnd, WM_COMMAND, MAKEWPARAM(entry.cmd, kAcceleratorCode), 0);
    return TRUE;
  }
  return FALSE;
}
