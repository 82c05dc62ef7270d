#pragma once

#include "platform/messages/CCmdTarget.h"
#include "platform/runtime/CString.h"
#include "platform/window/MessageMap.h"
#include "platform/window/WindowTypes.h"

class CDataExchange;

// A window of the layer: a dialog (CDialog) or one of its controls (from GetDlgItem). The
// object is a handle on the window; the window itself lives inside platform/.
class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  ~CWnd() override;

  // The window's own object (the dialog, or the control object the dialog keeps); nullptr
  // for nullptr.
  static CWnd* FromHandle(HWND hWnd);
  // Puts this object on a window without making it the window's own (a wrapper such as a
  // combo box class over GetDlgItem's window); Detach takes it off again.
  BOOL Attach(HWND hWnd);
  HWND Detach();
  HWND GetSafeHwnd() const { return m_hWnd; }

  // Controls: the first of the dialog's controls with nID, or nullptr.
  CWnd* GetDlgItem(int nID) const;
  int GetDlgCtrlID() const;

  // Texts are UTF-8. Setting an edit's text sends EN_CHANGE before SetWindowText returns.
  void SetWindowText(LPCTSTR lpszString);
  void SetWindowText(const CString& strString) { SetWindowText(strString.c_str()); }
  void GetWindowText(CString& rString) const;

  // TRUE when the window was disabled before. A disabled dialog takes no input at all; its
  // controls keep their own states and looks.
  BOOL EnableWindow(BOOL bEnable = TRUE);
  // The window's own state: a control of a disabled dialog may still be enabled.
  BOOL IsWindowEnabled() const;
  BOOL IsWindowVisible() const;
  // The window that had the focus, or nullptr.
  CWnd* SetFocus();
  static CWnd* GetFocus();
  // Paints whatever is waiting to be painted, now.
  void UpdateWindow();

  // Handled by the window before this returns: a control's own messages (BM_, CB_, UDM_,
  // PBM_), WM_SETICON, or a message for the dialog's map (WM_COMMAND, WM_NOTIFY, WM_HELP).
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // Runs DoDataExchange: TRUE saves the controls into the members, FALSE loads them. FALSE
  // when a value was refused (the refusal has been shown and the field focused).
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  virtual BOOL DestroyWindow();

  // The keyboard filter: sees each key message of the window and its controls before it is
  // dispatched; TRUE means it has been dealt with.
  virtual BOOL PreTranslateMessage(MSG* pMsg);

  HWND m_hWnd = nullptr;

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);

  // What the window does with a message of its own: its map, then the default handling.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  static const MessageMap* GetThisMessageMap();
  virtual const MessageMap* GetMessageMap() const;

 private:
  friend class WindowLayer;
};
