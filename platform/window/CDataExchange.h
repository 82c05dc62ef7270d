#pragma once

#include "platform/window/WindowTypes.h"

class CWnd;

// One run of DoDataExchange: its direction and the control a refusal concerns.
class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

  // The control nIDC of the dialog, remembered as the one a following refusal concerns.
  HWND PrepareCtrl(int nIDC);
  HWND PrepareEditCtrl(int nIDC);

  // Ends the exchange after a refusal has been shown: focuses the remembered control (an edit's
  // text selected) and leaves DoDataExchange; UpdateData then returns FALSE.
  [[noreturn]] void Fail();

  // Puts the focus on the remembered control without ending the exchange.
  void FocusLastControl();

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;

 private:
  HWND m_hWndLastControl = nullptr;
  BOOL m_bEditLastControl = FALSE;
};
