#include "app/CGeneratorApp.h"

#include "form/CGeneratorDlg.h"
#include "res/resource.h"

CGeneratorApp theApp;

// The topic finder is the application's: the dialog leaves the command unbound.
BEGIN_MESSAGE_MAP(CGeneratorApp, CWinApp)
  ON_COMMAND(ID_HELP_FINDER, &CWinApp::OnHelpFinder)
END_MESSAGE_MAP()

BOOL CGeneratorApp::InitInstance() {
  Enable3dControls();

  CGeneratorDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  // Nothing may reach the dialog through the application once it is gone.
  m_pMainWnd = nullptr;
  return FALSE;
}
