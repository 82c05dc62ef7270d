#pragma once

#include "engine/GenerationSettings.h"
#include "platform/runtime/CString.h"
#include "platform/window/AcceleratorTable.h"
#include "platform/window/CDialog.h"
#include "platform/window/IconResource.h"
#include "platform/window/WindowTypes.h"

class CDataExchange;

// The main form: the settings of one file, exchanged with the controls of template 102.
class CGeneratorDlg : public CDialog {
 public:
  explicit CGeneratorDlg(CWnd* pParent = nullptr);

  // Esc is swallowed, accelerators are translated, the rest gets the dialog keys.
  BOOL PreTranslateMessage(MSG* pMsg) override;

  // Reads the content mode from its buttons and enables the controls that mode and the record
  // options call for.
  void UpdateControlStates();

  GenerationSettings m_settings;
  CString m_strSizeReadout;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  // Enter generates nothing and keeps the window open.
  void OnOK() override;

  void OnBrowseOutputFile();
  void OnBrowseInputFile();
  void OnGenerate();
  void OnChangeFileSize();
  void OnDeltaposFileSizeSpin(NMHDR* pNMHDR, LRESULT* pResult);
  void OnAppAbout();
  BOOL OnHelpInfo(HELPINFO* pHelpInfo);
  void OnOptionClicked();

  HACCEL m_hAccel;
  HICON m_hIcon;

 private:
  // Saves the form, asks for a file starting from the output name and loads the form again
  // when one was chosen.
  void BrowseInto(CString& rTarget, DWORD dwFlags);

  DECLARE_MESSAGE_MAP()
};
