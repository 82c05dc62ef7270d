#include "form/CGeneratorDlg.h"

#include <initializer_list>

#include "engine/BuildOutputFile.h"
#include "engine/CheckGenerateSettings.h"
#include "engine/ContentMode.h"
#include "form/CAboutDlg.h"
#include "form/CHistoryComboBox.h"
#include "form/CProgressDlg.h"
#include "form/FileSizeText.h"
#include "form/HelpIdTable.h"
#include "form/TellBuildOutcome.h"
#include "platform/messages/AfxMessageBox.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/RunTime.h"
#include "platform/window/CDataExchange.h"
#include "platform/window/CFileDialog.h"
#include "platform/window/CWinApp.h"
#include "platform/window/DataExchange.h"
#include "platform/window/WinHelp.h"
#include "platform/window/WindowMessages.h"
#include "res/resource.h"

namespace {

// The record layout fields: the exchange holds them to these bounds, and their spins step within
// the same bounds.
constexpr int kLayoutMax = 0x7FFF;
constexpr int kSequenceLengthMin = 1;
constexpr int kSequencePositionMin = 0;
constexpr int kRecordLengthMin = 1;

struct ContentButton {
  int nID;
  ContentMode mode;
};

// Asked in this order; the first checked one decides.
constexpr ContentButton kContentButtons[] = {
    {IDC_CONTENT_UNDEFINED, ContentUndefined},
    {IDC_CONTENT_FILL, ContentFillCharacter},
    {IDC_CONTENT_RANDOM, ContentRandom},
    {IDC_CONTENT_REPEAT, ContentRepeatInput},
};

struct FillButton {
  int nID;
  char chFill;
};

// Asked in this order; the first checked one decides.
constexpr FillButton kFillButtons[] = {
    {IDC_FILL_NUL, 0x00},
    {IDC_FILL_SPACE, 0x20},
    {IDC_FILL_ZERO, 0x30},
};

// The history list keeps one name fewer than this.
constexpr int kHistoryCount = 8;

BOOL IsChecked(const CWnd& dlg, int nID) { return dlg.GetDlgItem(nID)->SendMessage(BM_GETCHECK) == BST_CHECKED; }

void Check(const CWnd& dlg, int nID) { dlg.GetDlgItem(nID)->SendMessage(BM_SETCHECK, BST_CHECKED); }

void EnableControls(const CWnd& dlg, std::initializer_list<int> ids, BOOL bEnable) {
  for (int nID : ids) dlg.GetDlgItem(nID)->EnableWindow(bEnable);
}

// The form's field of each setting a check can refuse.
int FieldOf(SettingsCheck::Setting setting) {
  switch (setting) {
    case SettingsCheck::OutputFile:
      return IDC_OUTPUT_FILE;
    case SettingsCheck::FileSize:
      return IDC_FILE_SIZE;
    case SettingsCheck::InputFile:
      return IDC_INPUT_FILE;
    case SettingsCheck::SequenceLength:
      return IDC_SEQUENCE_LENGTH;
    case SettingsCheck::NoSetting:
      break;
  }
  return 0;
}

// The checks' verdict told: the focus goes to the field at fault before its message, where the
// check asks for that; an existing file is replaced only after a question. TRUE: go on.
BOOL TellCheck(const CWnd& dlg, const SettingsCheck& check) {
  switch (check.m_verdict) {
    case SettingsCheck::Go:
      return TRUE;
    case SettingsCheck::AskReplace:
      return AfxMessageBox(IDS_OVERWRITE, MB_YESNO | MB_ICONEXCLAMATION) != IDNO;
    case SettingsCheck::Refused:
      break;
  }
  if (check.m_bMoveFocus) dlg.GetDlgItem(FieldOf(check.m_setting))->SetFocus();
  AfxMessageBox(check.m_nIDText, MB_OK | MB_ICONEXCLAMATION);
  return FALSE;
}

void SetSpinRange(const CWnd& dlg, int nID, int nLower, int nUpper) {
  dlg.GetDlgItem(nID)->SendMessage(UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(nUpper), static_cast<WORD>(nLower)));
}

}  // namespace

BEGIN_MESSAGE_MAP(CGeneratorDlg, CDialog)
  ON_BN_CLICKED(IDC_BROWSE_OUTPUT, &CGeneratorDlg::OnBrowseOutputFile)
  ON_BN_CLICKED(IDC_BROWSE_INPUT, &CGeneratorDlg::OnBrowseInputFile)
  ON_COMMAND(ID_GENERATE, &CGeneratorDlg::OnGenerate)
  ON_EN_CHANGE(IDC_FILE_SIZE, &CGeneratorDlg::OnChangeFileSize)
  ON_NOTIFY(UDN_DELTAPOS, IDC_FILE_SIZE_SPIN, &CGeneratorDlg::OnDeltaposFileSizeSpin)
  ON_COMMAND(ID_APP_ABOUT, &CGeneratorDlg::OnAppAbout)
  ON_WM_HELPINFO()
  ON_BN_CLICKED(IDC_CONTENT_UNDEFINED, &CGeneratorDlg::OnOptionClicked)
  ON_BN_CLICKED(IDC_CONTENT_FILL, &CGeneratorDlg::OnOptionClicked)
  ON_BN_CLICKED(IDC_CONTENT_RANDOM, &CGeneratorDlg::OnOptionClicked)
  ON_BN_CLICKED(IDC_CONTENT_REPEAT, &CGeneratorDlg::OnOptionClicked)
  ON_BN_CLICKED(IDC_SEQUENCE_NUMBERS, &CGeneratorDlg::OnOptionClicked)
  ON_BN_CLICKED(IDC_LINE_BREAKS, &CGeneratorDlg::OnOptionClicked)
END_MESSAGE_MAP()

CGeneratorDlg::CGeneratorDlg(CWnd* pParent)
    : CDialog(IDD_GENERATOR_DIALOG, pParent),
      m_hAccel(LoadAccelerators(IDR_MAINFRAME)),
      m_hIcon(LoadIcon(IDR_MAINFRAME)) {}

BOOL CGeneratorDlg::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) return TRUE;
  if (TranslateAccelerator(m_hWnd, m_hAccel, pMsg)) return TRUE;
  return CDialog::PreTranslateMessage(pMsg);
}

void CGeneratorDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_OUTPUT_FILE, m_settings.m_strOutputFile);
  DDX_Text(pDX, IDC_INPUT_FILE, m_settings.m_strInputFile);
  DDX_Text(pDX, IDC_SIZE_READOUT, m_strSizeReadout);
  DDX_Check(pDX, IDC_SEQUENCE_NUMBERS, m_settings.m_bSequenceNumbers);
  DDX_Text(pDX, IDC_SEQUENCE_LENGTH, m_settings.m_nSequenceLength);
  DDV_MinMaxInt(pDX, m_settings.m_nSequenceLength, kSequenceLengthMin, kLayoutMax);
  DDX_Text(pDX, IDC_SEQUENCE_POSITION, m_settings.m_nSequencePosition);
  DDV_MinMaxInt(pDX, m_settings.m_nSequencePosition, kSequencePositionMin, kLayoutMax);
  DDX_Text(pDX, IDC_RECORD_LENGTH, m_settings.m_nRecordLength);
  DDV_MinMaxInt(pDX, m_settings.m_nRecordLength, kRecordLengthMin, kLayoutMax);
  DDX_Check(pDX, IDC_TEXT_ONLY, m_settings.m_bTextOnly);
  DDX_Check(pDX, IDC_LINE_BREAKS, m_settings.m_bLineBreaks);
  // No range here: the Generate command refuses sizes below 1 with a message of its own. The field
  // holds a 32-bit count: its exchange refuses what passes one, and only it sets the member.
  int nFileSize = static_cast<int>(m_settings.m_nFileSize);
  DDX_Text(pDX, IDC_FILE_SIZE, nFileSize);
  m_settings.m_nFileSize = nFileSize;
}

BOOL CGeneratorDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  m_settings.m_nContentMode = ContentUndefined;
  Check(*this, IDC_CONTENT_UNDEFINED);
  m_settings.m_chFill = 0x00;
  Check(*this, IDC_FILL_NUL);

  // The size spin keeps the up-down control's own range: its handler reads only the direction.
  SetSpinRange(*this, IDC_RECORD_LENGTH_SPIN, kRecordLengthMin, kLayoutMax);
  SetSpinRange(*this, IDC_SEQUENCE_POSITION_SPIN, kSequencePositionMin, kLayoutMax);
  SetSpinRange(*this, IDC_SEQUENCE_LENGTH_SPIN, kSequenceLengthMin, kLayoutMax);

  UpdateControlStates();
  return TRUE;
}

void CGeneratorDlg::UpdateControlStates() {
  for (const ContentButton& button : kContentButtons) {
    if (!IsChecked(*this, button.nID)) continue;
    m_settings.m_nContentMode = button.mode;
    break;
  }

  const int nMode = m_settings.m_nContentMode;
  EnableControls(*this, {IDC_FILL_GROUP, IDC_FILL_NUL, IDC_FILL_SPACE, IDC_FILL_ZERO}, nMode == ContentFillCharacter);
  EnableControls(*this, {IDC_TEXT_ONLY}, nMode == ContentRandom);
  EnableControls(*this, {IDC_INPUT_FILE_LABEL, IDC_INPUT_FILE, IDC_BROWSE_INPUT}, nMode == ContentRepeatInput);

  // The check boxes themselves, not the members: those follow only at an exchange.
  const BOOL bSequenceNumbers = IsChecked(*this, IDC_SEQUENCE_NUMBERS);
  EnableControls(*this,
                 {IDC_SEQUENCE_POSITION_LABEL, IDC_SEQUENCE_POSITION, IDC_SEQUENCE_LENGTH_LABEL, IDC_SEQUENCE_LENGTH},
                 bSequenceNumbers);
  const BOOL bLineBreaks = IsChecked(*this, IDC_LINE_BREAKS);
  EnableControls(*this, {IDC_RECORD_LENGTH_LABEL, IDC_RECORD_LENGTH}, bSequenceNumbers || bLineBreaks);
}

void CGeneratorDlg::OnOK() {}

void CGeneratorDlg::OnOptionClicked() { UpdateControlStates(); }

void CGeneratorDlg::OnBrowseOutputFile() { BrowseInto(m_settings.m_strOutputFile, OFN_HIDEREADONLY); }

void CGeneratorDlg::OnBrowseInputFile() { BrowseInto(m_settings.m_strInputFile, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST); }

void CGeneratorDlg::BrowseInto(CString& rTarget, DWORD dwFlags) {
  // A refused value has shown its message; the file dialog opens all the same.
  UpdateData(TRUE);
  CFileDialog dlgFile(TRUE, nullptr, m_settings.m_strOutputFile.c_str(), dwFlags, nullptr, this);
  if (dlgFile.DoModal() != IDOK) return;
  rTarget = dlgFile.GetPathName();
  UpdateData(FALSE);
}

void CGeneratorDlg::OnGenerate() {
  UpdateControlStates();
  if (!UpdateData(TRUE)) return;
  if (!TellCheck(*this, CheckGenerateSettings(m_settings))) return;

  for (const FillButton& button : kFillButtons) {
    if (!IsChecked(*this, button.nID)) continue;
    m_settings.m_chFill = button.chFill;
    break;
  }

  CProgressDlg progress(this);
  CBuildOutcome outcome = BuildOutputFile(m_settings, progress, *AfxGetApp(), crt::ProcessStream());
  TellBuildOutcome(outcome, progress, [] { return AfxEndingSignal() != 0; });

  // Whatever the run's outcome, also when the file could not even be opened.
  CHistoryComboBox history;
  history.Attach(GetDlgItem(IDC_OUTPUT_FILE)->m_hWnd);
  history.AddToHistory(m_settings.m_strOutputFile.c_str(), kHistoryCount);
  history.Detach();
}

void CGeneratorDlg::OnChangeFileSize() {
  CString strSize;
  GetDlgItem(IDC_FILE_SIZE)->GetWindowText(strSize);
  GetDlgItem(IDC_SIZE_READOUT)->SetWindowText(FileSizeReadout(strSize));
}

void CGeneratorDlg::OnDeltaposFileSizeSpin(NMHDR* pNMHDR, LRESULT* pResult) {
  CString strSize;
  GetDlgItem(IDC_FILE_SIZE)->GetWindowText(strSize);
  // Writing the field rewrites the readout before this goes on.
  GetDlgItem(IDC_FILE_SIZE)->SetWindowText(SteppedFileSizeText(strSize, reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta));
  *pResult = 0;
}

void CGeneratorDlg::OnAppAbout() {
  CAboutDlg dlgAbout;
  dlgAbout.DoModal();
}

BOOL CGeneratorDlg::OnHelpInfo(HELPINFO* pHelpInfo) {
  const CString strHelp = CString(AfxGetApp()->m_pszHelpFilePath) + ">Popup1";
  WinHelpA(static_cast<HWND>(pHelpInfo->hItemHandle), strHelp.c_str(), HELP_WM_HELP,
           reinterpret_cast<DWORD_PTR>(HelpIdTable));
  return TRUE;
}
