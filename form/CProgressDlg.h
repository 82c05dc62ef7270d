#pragma once

#include "engine/CProgressMeter.h"
#include "platform/window/CDialog.h"
#include "platform/window/WindowTypes.h"

// The progress window of a run (template 132): caption, bar, percentage and Cancel. The main
// window takes no commands while it is up. Esc and the close box cancel like the button, and
// nothing but the run's end takes the window down. However the window goes (the run's end, its
// destruction, or the object unwound by an exception the run does not catch), the main window
// takes commands again.
class CProgressDlg : public CDialog, public CProgressMeter {
 public:
  // pParent owns the window; without one, the application's main window does.
  explicit CProgressDlg(CWnd* pParent = nullptr);
  ~CProgressDlg() override;

  void CreateProgressWindow() override;
  void DestroyProgressWindow() override;
  BOOL DestroyWindow() override;

 protected:
  void ShowCaption(LPCTSTR lpszCaption) override;
  void ShowPercent(int nPercent) override;
  void Repaint() override;
  void ProcessMessages(LONGLONG nPos) override;
  // The program asked to end while the run processed no messages (sizing the file).
  void HearCancel() override;

  void OnOK() override;
  void OnCancel() override;

 private:
  CWnd* m_pOwner;
  BOOL m_bOwnerDisabled = FALSE;  // by this window, to be enabled again when it goes

  DECLARE_MESSAGE_MAP()
};
