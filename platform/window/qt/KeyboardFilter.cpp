#include "platform/window/qt/KeyboardFilter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWhatsThis>

#include "platform/window/CDialog.h"
#include "platform/window/CWinApp.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/WindowStyles.h"
#include "platform/window/qt/DialogWindow.h"
#include "platform/window/qt/WindowRecord.h"

// How Qt's events become the keyboard's messages:
//
//   Qt event             message                     goes to
//   KeyPress             WM_KEYDOWN (WM_SYSKEYDOWN   the dialog's PreTranslateMessage, then the
//                        with Alt), wParam the key   widget (Alt+F4: WM_CLOSE; Up/Down in an
//                                                    up-down's buddy: the up-down)
//   ShortcutOverride     as KeyPress, for a dropped  the dialog's PreTranslateMessage (the list
//                        combo box list              acts on keys here); the key press keeps the
//                                                    answer
//   ShortcutOverride     -                           accepted for Alt+letter when a control of
//                                                    the dialog has that access key, so that it
//                                                    reaches PreTranslateMessage, not Qt's shortcut
//   WhatsThis            WM_HELP (HELPINFO)          dialogs with WS_EX_CONTEXTHELP
//   any input            -                           nobody, while the dialog is disabled
//   keys of a menu       -                           the menu bar or the open menu itself
//
// Inside AfxPumpWaitingMessages only the pumping dialog's keys are filtered, by its
// IsDialogMessage; other windows get theirs unfiltered.

namespace {

struct PumpState {
  bool bPumping = false;
  HWND hDialog = nullptr;
};
PumpState g_pump;

struct KeyState {
  bool bValid = false;
  Qt::KeyboardModifiers modifiers;
};
KeyState g_keyState;

// The key event being dispatched by the filter itself: its delivery and propagation pass
// through unfiltered.
const QEvent* g_pDelivering = nullptr;

// A key the filter saw before it was pressed, and its answer, for the key press that follows.
struct FilteredKey {
  const DialogWindow* pDialog = nullptr;
  int nKey = 0;
  Qt::KeyboardModifiers modifiers;
  quint64 nTimestamp = 0;
  BOOL bTaken = FALSE;

  bool Matches(const DialogWindow* pOther, const QKeyEvent* pEvent) const {
    return pDialog == pOther && nKey == pEvent->key() && modifiers == pEvent->modifiers() &&
           nTimestamp == pEvent->timestamp();
  }
};
FilteredKey g_filtered;

WPARAM VirtualKeyOf(int nKey) {
  if (nKey >= Qt::Key_A && nKey <= Qt::Key_Z) return static_cast<WPARAM>('A' + (nKey - Qt::Key_A));
  if (nKey >= Qt::Key_0 && nKey <= Qt::Key_9) return static_cast<WPARAM>('0' + (nKey - Qt::Key_0));
  if (nKey >= Qt::Key_F1 && nKey <= Qt::Key_F24) return VK_F1 + static_cast<WPARAM>(nKey - Qt::Key_F1);
  switch (nKey) {
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    default:
      return 0;
  }
}

// The dialog whose filter a key for hWnd passes now, or nullptr when it passes none.
DialogWindow* FilteringDialog(HWND hWnd) {
  DialogWindow* pDialog = hWnd->Dialog();
  if (g_pump.bPumping && pDialog != g_pump.hDialog) return nullptr;
  return pDialog;
}

// While a menu is open, or the menu bar has the keyboard (after Alt+letter, or Esc in its menu),
// every key is the menu's, also one it hands back to its parents unused: letters, arrows, Enter and
// Esc act on the menu before the dialog's filter and access keys.
bool MenuHasTheKeyboard() {
  return qobject_cast<QMenu*>(QApplication::activePopupWidget()) ||
         qobject_cast<QMenuBar*>(QApplication::focusWidget());
}

class KeyStateScope {
 public:
  explicit KeyStateScope(Qt::KeyboardModifiers modifiers) : m_saved(g_keyState) { g_keyState = {true, modifiers}; }
  ~KeyStateScope() { g_keyState = m_saved; }

 private:
  KeyState m_saved;
};

BOOL HasEnabledMnemonic(const DialogWindow& dialog, char chKey) {
  for (const auto& pControl : dialog.Controls()) {
    if (pControl->TakesMnemonic() && pControl->m_pWidget->isEnabled() && AfxMnemonicOf(pControl->GetText()) == chKey) {
      return TRUE;
    }
  }
  return FALSE;
}

// What the window itself does with a key its filter left alone.
BOOL DefaultKeyAction(DialogWindow& dialog, HWND hWnd, UINT nMessage, WPARAM nKey) {
  if (nMessage == WM_SYSKEYDOWN && nKey == VK_F4) {
    AfxCallWindowProc(&dialog, WM_CLOSE, 0, 0);
    return TRUE;
  }
  ControlWindow* pControl = dialog.ControlOf(hWnd);
  if (!pControl || !pControl->ArrowKeyOwner() || (nKey != VK_UP && nKey != VK_DOWN)) return FALSE;
  if (GetKeyState(static_cast<int>(VK_CONTROL)) < 0 || GetKeyState(static_cast<int>(VK_MENU)) < 0) return FALSE;
  ControlWindow* pUpDown = pControl->ArrowKeyOwner();
  AfxCallGuarded([&] {
    pUpDown->Spin(nKey == VK_UP);
    return TRUE;
  });
  return TRUE;
}

class KeyboardFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* pObject, QEvent* pEvent) override {
    if (IsInput(pEvent->type()) && IsOfDisabledDialog(pObject)) {
      pEvent->accept();  // a ShortcutOverride taken here keeps Qt's shortcuts off as well
      return true;
    }
    switch (pEvent->type()) {
      case QEvent::KeyPress:
        return OnKeyPress(pObject, static_cast<QKeyEvent*>(pEvent));
      case QEvent::ShortcutOverride:
        return OnShortcutOverride(pObject, static_cast<QKeyEvent*>(pEvent));
      case QEvent::QueryWhatsThis:
      case QEvent::WhatsThis:
        return OnWhatsThis(pObject, static_cast<QHelpEvent*>(pEvent));
      default:
        return false;
    }
  }

 private:
  static bool IsInput(QEvent::Type type) {
    switch (type) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::WhatsThis:
        return true;
      default:
        return false;
    }
  }

  // While the program ends on a signal no dialog takes input: nothing new may start.
  static bool IsOfDisabledDialog(const QObject* pObject) {
    HWND hWnd = AfxFindWindow(pObject);
    return hWnd && (!hWnd->Dialog()->IsInputEnabled() || AfxEndingSignal());
  }

  // Offers the key to the dialog's filter: PreTranslateMessage, or inside the pump the
  // pumping dialog's IsDialogMessage. TRUE when it took the key.
  static BOOL Filter(DialogWindow& dialog, HWND hWnd, QKeyEvent* pEvent, WPARAM nKey) {
    const bool bAlt = pEvent->modifiers() & Qt::AltModifier;
    MSG msg;
    msg.hwnd = hWnd;
    msg.message = bAlt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    msg.wParam = nKey;
    msg.lParam = 1 | (pEvent->isAutoRepeat() ? LPARAM(1) << 30 : 0) | (bAlt ? LPARAM(1) << 29 : 0);
    msg.time = static_cast<DWORD>(pEvent->timestamp());
    const KeyStateScope keyState(pEvent->modifiers());
    CDialog& dlg = dialog.Owner();
    return AfxCallGuarded([&] { return g_pump.bPumping ? dlg.IsDialogMessage(&msg) : dlg.PreTranslateMessage(&msg); });
  }

  static bool OnKeyPress(QObject* pObject, QKeyEvent* pEvent) {
    if (pEvent == g_pDelivering || MenuHasTheKeyboard()) return false;
    HWND hWnd = AfxFindWindow(pObject);
    if (!hWnd) return false;
    DialogWindow* pDialog = FilteringDialog(hWnd);
    const WPARAM nKey = VirtualKeyOf(pEvent->key());
    if (!pDialog || nKey == 0) return false;

    BOOL bTaken = FALSE;
    if (g_filtered.Matches(pDialog, pEvent)) {
      bTaken = g_filtered.bTaken;
      g_filtered = {};
    } else {
      bTaken = Filter(*pDialog, hWnd, pEvent, nKey);
    }
    if (bTaken) return true;
    // The dialog may be gone by now; look it up again before the default action.
    hWnd = AfxFindWindow(pObject);
    const bool bAlt = pEvent->modifiers() & Qt::AltModifier;
    if (hWnd) {
      const KeyStateScope keyState(pEvent->modifiers());
      if (DefaultKeyAction(*hWnd->Dialog(), hWnd, bAlt ? WM_SYSKEYDOWN : WM_KEYDOWN, nKey)) return true;
    }

    const QEvent* pSaved = g_pDelivering;
    g_pDelivering = pEvent;
    QCoreApplication::sendEvent(pObject, pEvent);
    g_pDelivering = pSaved;
    pEvent->accept();  // delivered, propagation included: Qt must not deliver it again
    return true;
  }

  // A dropped list acts on Esc and Enter here, before the key press; so its keys pass the filter
  // here, and the key press that follows keeps the answer. Elsewhere Alt+letter is accepted when
  // a control of the dialog has that access key, so that it reaches the filter as a key press
  // rather than Qt's shortcuts (the menu bar's).
  static bool OnShortcutOverride(QObject* pObject, QKeyEvent* pEvent) {
    if (MenuHasTheKeyboard()) return false;
    HWND hWnd = AfxFindWindow(pObject);
    if (!hWnd) return false;
    DialogWindow* pDialog = FilteringDialog(hWnd);
    const WPARAM nKey = VirtualKeyOf(pEvent->key());
    if (!pDialog || nKey == 0) return false;
    ControlWindow* pControl = pDialog->ControlOf(hWnd);
    if (pControl && pControl->IsPopupList(pObject)) {
      const BOOL bTaken = Filter(*pDialog, hWnd, pEvent, nKey);
      g_filtered = {pDialog, pEvent->key(), pEvent->modifiers(), pEvent->timestamp(), bTaken};
      if (!bTaken) return false;
      pEvent->accept();
      return true;
    }
    const Qt::KeyboardModifiers modifiers =
        pEvent->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    if (modifiers != Qt::AltModifier || nKey < '0' || nKey > 'Z') return false;
    if (!HasEnabledMnemonic(*pDialog, static_cast<char>(nKey))) return false;
    pEvent->accept();
    return true;
  }

  static bool OnWhatsThis(QObject* pObject, QHelpEvent* pEvent) {
    HWND hWnd = AfxFindWindow(pObject);
    if (!hWnd) return false;
    DialogWindow* pDialog = hWnd->Dialog();
    ControlWindow* pControl = pDialog->ControlOf(hWnd);
    if (!pControl || !(pDialog->Template().dwExStyle & WS_EX_CONTEXTHELP)) return false;
    pEvent->accept();
    if (pEvent->type() == QEvent::QueryWhatsThis) return true;
    HELPINFO info;
    info.iCtrlId = pControl->ID();
    info.hItemHandle = hWnd;
    info.MousePos.x = pEvent->globalPos().x();
    info.MousePos.y = pEvent->globalPos().y();
    AfxCallWindowProc(pDialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    // One click, one help, as after a caption's help button; Qt is still inside the click.
    QTimer::singleShot(0, [] {
      if (QWhatsThis::inWhatsThisMode()) QWhatsThis::leaveWhatsThisMode();
    });
    return true;
  }
};

}  // namespace

void AfxInstallKeyboardFilter() {
  static KeyboardFilter* pFilter = nullptr;
  if (pFilter) return;
  pFilter = new KeyboardFilter(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(pFilter);
}

ModalScope::ModalScope() : m_bSavedPumping(g_pump.bPumping), m_hSavedPumpDialog(g_pump.hDialog) { g_pump = {}; }

ModalScope::~ModalScope() { g_pump = {m_bSavedPumping, m_hSavedPumpDialog}; }

void AfxPumpWaitingMessages(CWnd* pDialog) {
  const PumpState saved = g_pump;
  g_pump = {true, pDialog ? pDialog->m_hWnd : nullptr};
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  g_pump = saved;
}

SHORT GetKeyState(int nVirtKey) {
  const Qt::KeyboardModifiers modifiers =
      g_keyState.bValid ? g_keyState.modifiers : QGuiApplication::queryKeyboardModifiers();
  Qt::KeyboardModifier modifier;
  switch (static_cast<WPARAM>(nVirtKey)) {
    case VK_SHIFT:
      modifier = Qt::ShiftModifier;
      break;
    case VK_CONTROL:
      modifier = Qt::ControlModifier;
      break;
    case VK_MENU:
      modifier = Qt::AltModifier;
      break;
    default:
      return 0;
  }
  return modifiers & modifier ? static_cast<SHORT>(0x8000) : SHORT(0);
}
