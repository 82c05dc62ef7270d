#pragma once

#include "platform/window/CWnd.h"
#include "platform/window/MessageMap.h"
#include "platform/window/WindowTypes.h"

struct DialogTemplate;

// A dialog built from a template of the installed resources (AfxSetResourceModule).
class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;  // destroys a window still up

  // Builds the window, runs OnInitDialog, shows it and runs until EndDialog; returns
  // EndDialog's result, or -1 when the template is missing. The owner (the parent, else the
  // application's main window) is disabled meanwhile.
  virtual INT_PTR DoModal();

  // Builds a modeless window at the template's position relative to the owner's client area;
  // it is visible at once when the template has WS_VISIBLE.
  virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

  // Ends a modal dialog with nResult; a modeless one is hidden.
  void EndDialog(int nResult);

  // Removes the window; the object stays and may create another.
  BOOL DestroyWindow() override;

  // Runs UpdateData(FALSE); TRUE gives the focus to the first control with a tab stop.
  virtual BOOL OnInitDialog();

  // Dialog keys (IsDialogMessage) for key messages of the dialog and its controls.
  BOOL PreTranslateMessage(MSG* pMsg) override;

  // Tab and Shift+Tab, arrows within a group, access keys, Enter (the focused push button, else
  // the default button's command, else IDOK), Esc (IDCANCEL). TRUE when it took the message.
  BOOL IsDialogMessage(MSG* pMsg);

  // Moves the focus to a control the way the keyboard does (an edit's text is selected).
  void GotoDlgCtrl(CWnd* pWndCtrl);

 protected:
  // IDOK: saves the controls and, when nothing was refused, ends the dialog with IDOK.
  virtual void OnOK();
  // IDCANCEL, also from Esc, the close box and Alt+F4: ends the dialog with IDCANCEL.
  virtual void OnCancel();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  DECLARE_MESSAGE_MAP()

 private:
  friend class WindowLayer;

  BOOL CreateFromTemplate(const DialogTemplate& dlgTemplate, CWnd* pOwner, BOOL bModal);

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;
  int m_nModalResult = -1;
  BOOL m_bModalEnded = FALSE;
  struct ModalLoop* m_pModalLoop = nullptr;
};
