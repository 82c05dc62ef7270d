#pragma once

#include "platform/window/CDialog.h"

// The About box. It lives beside the main dialog that opens it, so that the form needs nothing
// of the application's start-up. OK, Esc and the close box end it; it has no values of its own.
class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
};
