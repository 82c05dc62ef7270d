/*
 * Puts a window object on top of a handle that does the real work. When the handle is a dialog's
 * own, enabling and default message handling go to the dialog; otherwise they go to the Qt widget
 * or the handle's Proc. Messages that reach WindowProc try the message map, then for commands the
 * application object, then the default handling. The handle is borrowed: Attach and Detach move a
 * pointer and free nothing.
 */
#include "platform/window/CWnd.h"

#include <QApplication>
#include <QWidget>

#include "platform/window/CDataExchange.h"
#include "platform/window/CWinApp.h"
#include "platform/window/WinHelp.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/qt/ControlWindow.h"
#include "platform/window/qt/DataExchangeFailure.h"
#include "platform/window/qt/DialogWindow.h"
#include "platform/window/qt/WindowRecord.h"

namespace {

const MessageMapEntry kNoEntries[] = {{0, 0, 0, nullptr}};

// Null both for no handle and for a handle whose widget pointer is empty, so callers need a single
// test.
QWidget* WidgetOf(HWND hWnd) { return hWnd ? hWnd->m_pWidget.data() : nullptr; }

}  // namespace

CWnd::~CWnd() = default;

CWnd* CWnd::FromHandle(HWND hWnd) { return hWnd ? hWnd->m_pPermanent : nullptr; }

// An attached handle must be detached before another is taken, so that none is lost by
// overwriting. The handle's m_pPermanent is not touched, so FromHandle answers as before.
BOOL CWnd::Attach(HWND hWnd) {
  if (m_hWnd || !hWnd) return FALSE;
  m_hWnd = hWnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hWnd = m_hWnd;
  m_hWnd = nullptr;
  return hWnd;
}

CWnd* CWnd::GetDlgItem(int nID) const {
  // A control's handle names the dialog it sits in, not itself, so the comparison lets through
  // dialogs alone.
  if (!m_hWnd || m_hWnd->Dialog() != m_hWnd) return nullptr;
  return FromHandle(m_hWnd->Dialog()->FindControl(nID));
}

int CWnd::GetDlgCtrlID() const { return AfxGetDlgCtrlID(m_hWnd); }

void CWnd::SetWindowText(LPCTSTR lpszString) {
  if (m_hWnd) m_hWnd->SetText(lpszString ? lpszString : "");
}

void CWnd::GetWindowText(CString& rString) const { rString = m_hWnd ? m_hWnd->GetText() : CString(); }

// A dialog is disabled the way the platform does it: it refuses input, nothing greys. A
// control is disabled as Qt's widget.
BOOL CWnd::EnableWindow(BOOL bEnable) {
  if (!m_hWnd) return FALSE;
  if (DialogWindow* pDialog = m_hWnd->Dialog(); pDialog == m_hWnd) {
    const BOOL bWasDisabled = !pDialog->IsInputEnabled();
    pDialog->EnableInput(bEnable);
    return bWasDisabled;
  }
  QWidget* pWidget = WidgetOf(m_hWnd);
  if (!pWidget) return FALSE;
  // WA_ForceDisabled marks a widget disabled by its own call. isEnabled would also report a
  // disabled parent, and the result here must be the control's own former state.
  const BOOL bWasDisabled = pWidget->testAttribute(Qt::WA_ForceDisabled);
  pWidget->setEnabled(bEnable);
  return bWasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
  if (!m_hWnd) return FALSE;
  if (DialogWindow* pDialog = m_hWnd->Dialog(); pDialog == m_hWnd) return pDialog->IsInputEnabled();
  QWidget* pWidget = WidgetOf(m_hWnd);
  return pWidget && !pWidget->testAttribute(Qt::WA_ForceDisabled);
}

BOOL CWnd::IsWindowVisible() const {
  QWidget* pWidget = WidgetOf(m_hWnd);
  return pWidget && pWidget->isVisible();
}

CWnd* CWnd::SetFocus() {
  // Read before the focus moves, or the answer would be this window itself.
  CWnd* pPrevious = GetFocus();
  QWidget* pWidget = WidgetOf(m_hWnd);
  if (!pWidget) return pPrevious;
  pWidget->setFocus(Qt::OtherFocusReason);
  if (pWidget->window()->isVisible() && !pWidget->window()->isActiveWindow()) pWidget->window()->activateWindow();
  return pPrevious;
}

CWnd* CWnd::GetFocus() { return FromHandle(AfxFindWindow(QApplication::focusWidget())); }

void CWnd::UpdateWindow() {
  if (QWidget* pWidget = WidgetOf(m_hWnd)) pWidget->repaint();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return AfxCallWindowProc(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  try {
    // A failed check leaves DoDataExchange by exception, so the fields after it are not exchanged,
    // while those before it keep their new values.
    DoDataExchange(&dx);
  } catch (const DataExchangeFailure&) {
    return FALSE;
  }
  return TRUE;
}

BOOL CWnd::DestroyWindow() { return FALSE; }

BOOL CWnd::PreTranslateMessage(MSG* /*pMsg*/) { return FALSE; }

void CWnd::DoDataExchange(CDataExchange* /*pDX*/) {}

// The map first; a WM_COMMAND nobody here binds goes on to the application object. The
// context-help command that nobody binds starts context-help mode, as no caption has a help
// button here.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT lResult = 0;
  if (message == WM_COMMAND || message == WM_NOTIFY || message == WM_HELP) {
    // A bound message ends here even when its result is 0: the return value says whether it was
    // handled, lResult what to answer.
    if (AfxCallMessageMap(GetMessageMap(), this, message, wParam, lParam, &lResult)) return lResult;
    CWinApp* pApp = AfxGetApp();
    if (message == WM_COMMAND && pApp && pApp->OnCmdMsg(message, wParam, lParam, &lResult)) return lResult;
    if (message == WM_COMMAND && LOWORD(wParam) == AFX_ID_CONTEXT_HELP) {
      AfxEnterContextHelpMode();
      return 0;
    }
  }
  return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_hWnd) return 0;
  if (DialogWindow* pDialog = m_hWnd->Dialog(); pDialog == m_hWnd) return pDialog->DefaultProc(message, wParam, lParam);
  return m_hWnd->Proc(message, wParam, lParam);
}

const MessageMap* CWnd::GetThisMessageMap() {
  // Static, so the pointer handed out stays valid between calls.
  static const MessageMap map = {nullptr, kNoEntries};
  return &map;
}

const MessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }
