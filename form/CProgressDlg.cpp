#include "form/CProgressDlg.h"

#include <string>

#include "lang/Translate.h"
#include "platform/window/CWinApp.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowMessages.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CProgressDlg, CDialog)
  ON_BN_CLICKED(IDC_PROGRESS_CANCEL, &CProgressDlg::OnCancelButton)
END_MESSAGE_MAP()

CProgressDlg::CProgressDlg(CWnd* pParent) : CDialog(IDD_PROGRESS, pParent), m_pOwner(pParent) {}

CProgressDlg::~CProgressDlg() { CProgressDlg::DestroyWindow(); }

void CProgressDlg::CreateProgressWindow() {
  if (!m_pOwner && AfxGetApp()) m_pOwner = AfxGetApp()->m_pMainWnd;
  Create(IDD_PROGRESS, m_pOwner);
  // The run goes on inside Step's message processing: a second run or a change of the form in
  // the middle of this one is kept out rather than made safe.
  if (m_pOwner && m_pOwner->IsWindowEnabled()) {
    m_pOwner->EnableWindow(FALSE);
    m_bOwnerDisabled = TRUE;
  }
}

void CProgressDlg::DestroyProgressWindow() { DestroyWindow(); }

// The owner first, so that it takes the activation back.
BOOL CProgressDlg::DestroyWindow() {
  if (m_bOwnerDisabled) {
    m_bOwnerDisabled = FALSE;
    m_pOwner->EnableWindow(TRUE);
  }
  return CDialog::DestroyWindow();
}

void CProgressDlg::ShowCaption(LPCTSTR lpszCaption) {
  GetDlgItem(IDC_PROGRESS_CAPTION)->SetWindowText(Tr(lpszCaption));
}

void CProgressDlg::ShowPercent(int nPercent) {
  GetDlgItem(IDC_PROGRESS_BAR)->SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPercent));
  GetDlgItem(IDC_PROGRESS_PERCENT)->SetWindowText(std::to_string(nPercent) + "%");
}

void CProgressDlg::Repaint() { UpdateWindow(); }

void CProgressDlg::ProcessMessages(LONGLONG /*nPos*/) { AfxPumpWaitingMessages(this); }

void CProgressDlg::HearCancel() {
  if (AfxPollEndingSignal()) OnCancelButton();
}

// Enter with no button focused: the run goes on and the window stays.
void CProgressDlg::OnOK() {}

void CProgressDlg::OnCancel() { OnCancelButton(); }
