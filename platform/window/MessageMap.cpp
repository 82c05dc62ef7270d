#include "platform/window/MessageMap.h"

namespace {

// An accelerator's command (notification 1, no control) is bound like a menu's (0).
constexpr UINT kAcceleratorCode = 1;

struct MessageKey {
  UINT nCode = 0;
  UINT nID = 0;
};

MessageKey KeyOf(UINT nMessage, WPARAM wParam, LPARAM lParam) {
  if (nMessage == WM_COMMAND) {
    const UINT nCode = HIWORD(wParam);
    return {nCode == kAcceleratorCode && lParam == 0 ? 0 : nCode, LOWORD(wParam)};
  }
  if (nMessage == WM_NOTIFY) {
    const auto* pHeader = reinterpret_cast<const NMHDR*>(lParam);
    return {pHeader->code, static_cast<UINT>(pHeader->idFrom)};
  }
  return {};
}

}  // namespace

BOOL AfxCallMessageMap(const MessageMap* pMap, CCmdTarget* pTarget, UINT nMessage, WPARAM wParam, LPARAM lParam,
                       LRESULT* pResult) {
  const MessageKey key = KeyOf(nMessage, wParam, lParam);
  for (; pMap; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
    for (const MessageMapEntry* pEntry = pMap->pEntries; pEntry->nMessage != 0; ++pEntry) {
      if (pEntry->nMessage != nMessage || pEntry->nCode != key.nCode || pEntry->nID != key.nID) continue;
      *pResult = 0;
      pEntry->pfnThunk(pTarget, wParam, lParam, pResult);
      return TRUE;
    }
  }
  return FALSE;
}
