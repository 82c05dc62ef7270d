#pragma once

#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/runtime/CString.h"
#include "platform/window/WindowTypes.h"

class CWnd;
class DialogWindow;

// What an HWND points to: one window of the layer, a dialog or a control, with the widget that
// shows it. Controls are owned by their dialog, the dialog by its CDialog.
struct HWND__ {
  HWND__(QWidget* pWidget, CWnd* pPermanent);
  virtual ~HWND__();
  HWND__(const HWND__&) = delete;
  HWND__& operator=(const HWND__&) = delete;

  // The entry of SendMessage; called only through AfxCallWindowProc.
  virtual LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual CString GetText() const = 0;
  virtual void SetText(const CString& strText) = 0;
  virtual DialogWindow* Dialog() = 0;  // the dialog itself, or the control's

  QPointer<QWidget> m_pWidget;  // a top-level dialog window or a control widget
  CWnd* m_pPermanent;           // what CWnd::FromHandle gives
};

// The one dispatch point: every message reaches a window through it, and a stray exception of a
// handler stops here with a message box instead of unwinding through Qt's event loop.
LRESULT AfxCallWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The same guard around a call that is not a message (the keyboard filter); FALSE on exception.
BOOL AfxCallGuarded(const std::function<BOOL()>& fnCall);
// TRUE while a handler runs: a window destroyed now is deleted later, not under Qt's feet.
BOOL AfxInDispatch();

// The control ID of a control window; 0 for a dialog or no window.
int AfxGetDlgCtrlID(HWND hWnd);

// The window a widget belongs to (the widget itself or its nearest registered ancestor).
HWND AfxFindWindow(const QObject* pObject);

QString AfxToQString(const CString& str);
CString AfxFromQString(const QString& str);
