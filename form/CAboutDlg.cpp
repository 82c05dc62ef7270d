#include "form/CAboutDlg.h"

#include "res/resource.h"

// No parent: the framework makes the main window its owner.
CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
