#pragma once

#include "platform/window/CWinApp.h"
#include "platform/window/WindowTypes.h"

// The application: one main dialog, run modally; the program ends when it closes.
class CGeneratorApp : public CWinApp {
 public:
  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CGeneratorApp theApp;
