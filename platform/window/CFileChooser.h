#pragma once

#include "platform/runtime/CString.h"
#include "platform/window/WindowTypes.h"

class CFileDialog;

// Answers file dialogs in place of the window system: a test's script.
class CFileChooser {
 public:
  virtual ~CFileChooser() = default;
  // IDOK with the chosen file's full path in rPathName, or IDCANCEL.
  virtual INT_PTR Choose(const CFileDialog& request, CString& rPathName) = 0;
};

// Installs the chooser every CFileDialog::DoModal asks; nullptr gives the window system's file
// dialog back. Returns the previous one.
CFileChooser* AfxSetFileChooser(CFileChooser* pChooser);
