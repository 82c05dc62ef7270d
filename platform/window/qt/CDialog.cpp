#include "platform/window/CDialog.h"

#include <vector>

#include <QEventLoop>
#include <QWidget>

#include "platform/window/CWinApp.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/WindowStyles.h"
#include "platform/window/qt/ControlWindow.h"
#include "platform/window/qt/DialogWindow.h"
#include "platform/window/qt/KeyboardFilter.h"

struct ModalLoop {
  QEventLoop loop;
};

namespace {

DialogWindow* WindowOf(HWND hWnd) { return static_cast<DialogWindow*>(hWnd); }

BOOL IsDown(WPARAM nVirtKey) { return GetKeyState(static_cast<int>(nVirtKey)) < 0; }

// Where the keyboard may put the focus: a control that takes it, enabled and shown.
BOOL IsReachable(const ControlWindow& control) {
  return control.CanFocus() && control.m_pWidget->isEnabled() &&
         control.m_pWidget->isVisibleTo(control.m_pWidget->window());
}

ControlWindow* FirstTabStop(const DialogWindow& dialog) {
  for (const auto& pControl : dialog.Controls()) {
    if ((pControl->Style() & WS_TABSTOP) && IsReachable(*pControl)) return pControl.get();
  }
  return nullptr;
}

// The next (or previous) control after pFrom in the circle of candidates; pFrom itself comes
// last.
template <typename Accept>
ControlWindow* NextInCircle(const std::vector<ControlWindow*>& circle, const ControlWindow* pFrom, BOOL bBackward,
                            Accept&& accept) {
  const int nCount = static_cast<int>(circle.size());
  int nStart = bBackward ? 0 : -1;
  for (int i = 0; i < nCount; ++i) {
    if (circle[static_cast<size_t>(i)] == pFrom) nStart = i;
  }
  for (int nStep = 1; nStep <= nCount; ++nStep) {
    const int nAt = ((nStart + (bBackward ? -nStep : nStep)) % nCount + nCount) % nCount;
    ControlWindow* pCandidate = circle[static_cast<size_t>(nAt)];
    if (accept(*pCandidate)) return pCandidate;
  }
  return nullptr;
}

std::vector<ControlWindow*> AllControls(const DialogWindow& dialog) {
  std::vector<ControlWindow*> controls;
  for (const auto& pControl : dialog.Controls()) controls.push_back(pControl.get());
  return controls;
}

BOOL MoveTab(const DialogWindow& dialog, const ControlWindow* pFocus, BOOL bBackward) {
  ControlWindow* pNext = NextInCircle(AllControls(dialog), pFocus, bBackward, [](const ControlWindow& control) {
    return (control.Style() & WS_TABSTOP) && IsReachable(control);
  });
  if (pNext) pNext->FocusFromKeyboard();
  return TRUE;
}

// Arrows move within the group; reaching an automatic radio button checks it.
BOOL MoveInGroup(const DialogWindow& dialog, ControlWindow* pFocus, BOOL bBackward) {
  ControlWindow* pNext = NextInCircle(dialog.GroupOf(pFocus), pFocus, bBackward, IsReachable);
  if (!pNext) return TRUE;
  pNext->FocusFromKeyboard();
  if (pNext->IsAutoRadio()) pNext->Click();
  return TRUE;
}

// An access key: a label hands the focus to the control after it; a push button is clicked;
// another button gets the focus and is clicked. When several controls share the key, the focus
// only moves on to the next of them.
BOOL GoToMnemonic(const DialogWindow& dialog, ControlWindow* pFocus, char chKey) {
  const std::vector<ControlWindow*> controls = AllControls(dialog);
  ControlWindow* pFirst = NextInCircle(controls, pFocus, FALSE, [&](const ControlWindow& control) {
    return control.TakesMnemonic() && control.m_pWidget->isEnabled() && AfxMnemonicOf(control.GetText()) == chKey;
  });
  if (!pFirst) return FALSE;
  int nMatches = 0;
  for (ControlWindow* pControl : controls) {
    if (pControl->TakesMnemonic() && pControl->m_pWidget->isEnabled() && AfxMnemonicOf(pControl->GetText()) == chKey) {
      ++nMatches;
    }
  }
  if (pFirst->IsLabel()) {
    for (size_t i = static_cast<size_t>(pFirst->Index()) + 1; i < controls.size(); ++i) {
      if (!IsReachable(*controls[i])) continue;
      controls[i]->FocusFromKeyboard();
      return TRUE;
    }
    return TRUE;
  }
  if (nMatches > 1) {
    pFirst->FocusFromKeyboard();
    return TRUE;
  }
  if (!pFirst->IsPushButton()) pFirst->FocusFromKeyboard();
  pFirst->Click();
  return TRUE;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
  if (m_hWnd) CDialog::DestroyWindow();
}

INT_PTR CDialog::DoModal() {
  const DialogTemplate* pTemplate = AfxFindDialogTemplate(m_nIDTemplate);
  if (!pTemplate || m_hWnd) return -1;
  CWinApp* pApp = AfxGetApp();
  CWnd* pOwner = m_pParentWnd ? m_pParentWnd : pApp ? pApp->m_pMainWnd : nullptr;
  if (pOwner == this || (pOwner && !pOwner->m_hWnd)) pOwner = nullptr;

  const ModalScope scope;
  m_nModalResult = -1;
  m_bModalEnded = FALSE;
  if (!CreateFromTemplate(*pTemplate, pOwner, TRUE)) return -1;
  // The owner rests while the dialog runs, and is enabled again before the dialog goes, so that
  // it takes the activation back.
  const BOOL bOwnerWasEnabled = pOwner && pOwner->IsWindowEnabled();
  if (bOwnerWasEnabled) pOwner->EnableWindow(FALSE);
  if (!m_bModalEnded) {
    ModalLoop modalLoop;
    m_pModalLoop = &modalLoop;
    WindowOf(m_hWnd)->Show();
    modalLoop.loop.exec(QEventLoop::DialogExec);
    m_pModalLoop = nullptr;
  }
  if (bOwnerWasEnabled && pOwner->m_hWnd) pOwner->EnableWindow(TRUE);
  DestroyWindow();
  return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  m_nIDTemplate = nIDTemplate;
  m_pParentWnd = pParentWnd;
  const DialogTemplate* pTemplate = AfxFindDialogTemplate(nIDTemplate);
  if (!pTemplate || m_hWnd) return FALSE;
  CWinApp* pApp = AfxGetApp();
  CWnd* pOwner = pParentWnd ? pParentWnd : pApp ? pApp->m_pMainWnd : nullptr;
  if (pOwner == this || (pOwner && !pOwner->m_hWnd)) pOwner = nullptr;
  if (!CreateFromTemplate(*pTemplate, pOwner, FALSE)) return FALSE;
  if (pTemplate->dwStyle & WS_VISIBLE) WindowOf(m_hWnd)->Show();
  return TRUE;
}

BOOL CDialog::CreateFromTemplate(const DialogTemplate& dlgTemplate, CWnd* pOwner, BOOL bModal) {
  AfxInstallKeyboardFilter();
  auto* pWindow = new DialogWindow(*this, dlgTemplate, pOwner ? pOwner->m_hWnd : nullptr, bModal);
  m_hWnd = pWindow;
  ControlWindow* pFirst = FirstTabStop(*pWindow);
  const LRESULT lFocus =
      AfxCallWindowProc(pWindow, WM_INITDIALOG, reinterpret_cast<WPARAM>(static_cast<HWND>(pFirst)), 0);
  if (m_hWnd != pWindow) return FALSE;  // destroyed by its own initialisation
  // The initialisation may have disabled controls: the first tab stop is sought again.
  if (lFocus) pFirst = FirstTabStop(*pWindow);
  if (lFocus && pFirst) pFirst->FocusFromKeyboard();
  return TRUE;
}

void CDialog::EndDialog(int nResult) {
  if (!m_hWnd) return;
  if (!WindowOf(m_hWnd)->IsModal()) {
    WindowOf(m_hWnd)->HideAndActivateOwner();
    return;
  }
  m_nModalResult = nResult;
  m_bModalEnded = TRUE;
  if (m_pModalLoop) m_pModalLoop->loop.exit();
}

BOOL CDialog::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  DialogWindow* pWindow = WindowOf(m_hWnd);
  m_hWnd = nullptr;
  if (m_pModalLoop) {
    m_bModalEnded = TRUE;
    m_pModalLoop->loop.exit();
  }
  delete pWindow;
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) { return IsDialogMessage(pMsg); }

BOOL CDialog::IsDialogMessage(MSG* pMsg) {
  if (!m_hWnd || !pMsg || (pMsg->message != WM_KEYDOWN && pMsg->message != WM_SYSKEYDOWN)) return FALSE;
  DialogWindow* pDialog = WindowOf(m_hWnd);
  ControlWindow* pFocus = pDialog->ControlOf(pMsg->hwnd);
  if (!pFocus && pMsg->hwnd != m_hWnd) return FALSE;
  const BOOL bShift = IsDown(VK_SHIFT);
  const BOOL bControl = IsDown(VK_CONTROL);
  const BOOL bAlt = IsDown(VK_MENU);
  const WPARAM nKey = pMsg->wParam;

  switch (nKey) {
    case VK_TAB:
      return bControl || bAlt ? FALSE : MoveTab(*pDialog, pFocus, bShift);
    case VK_ESCAPE:
      if (pFocus && pFocus->IsPopupOpen()) return FALSE;
      SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return TRUE;
    case VK_RETURN: {
      if (pFocus && pFocus->IsPopupOpen()) return FALSE;
      if (pFocus && pFocus->IsPushButton()) {
        pFocus->Click();
        return TRUE;
      }
      for (const auto& pControl : pDialog->Controls()) {
        if (!pControl->IsDefaultPushButton()) continue;
        if (pControl->m_pWidget->isEnabled()) pControl->Click();
        return TRUE;
      }
      SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return TRUE;
    }
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      if (!pFocus || pFocus->WantsArrows() || bControl || bAlt) return FALSE;
      return MoveInGroup(*pDialog, pFocus, nKey == VK_LEFT || nKey == VK_UP);
    default:
      break;
  }
  const BOOL bLetterOrDigit = (nKey >= 'A' && nKey <= 'Z') || (nKey >= '0' && nKey <= '9');
  if (!bLetterOrDigit || bControl || (!bAlt && pFocus && pFocus->WantsChars())) return FALSE;
  return GoToMnemonic(*pDialog, pFocus, static_cast<char>(nKey));
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
  if (!m_hWnd || !pWndCtrl) return;
  if (ControlWindow* pControl = WindowOf(m_hWnd)->ControlOf(pWndCtrl->m_hWnd)) pControl->FocusFromKeyboard();
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OnInitDialog();
  return CWnd::WindowProc(message, wParam, lParam);
}
