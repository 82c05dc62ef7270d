#pragma once

#include "platform/runtime/CString.h"
#include "platform/window/WindowTypes.h"

class CWnd;

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x0002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x0004;  // there is no read-only box to hide
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;

// A modal dialog that asks for one file name.
class CFileDialog {
 public:
  // Neither a default extension nor a filter is supported: both must be nullptr.
  explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                       DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                       CWnd* pParentWnd = nullptr);
  virtual ~CFileDialog() = default;

  // IDOK when a file was chosen, else IDCANCEL. Opens in the folder of the initial name with
  // that name filled in; OFN_FILEMUSTEXIST accepts existing files only.
  virtual INT_PTR DoModal();

  // The chosen file's full path.
  CString GetPathName() const { return m_strPathName; }

  BOOL IsOpenDialog() const { return m_bOpenFileDialog; }
  const CString& GetInitialFileName() const { return m_strInitialFileName; }
  DWORD GetFlags() const { return m_dwFlags; }
  CWnd* GetParentWnd() const { return m_pParentWnd; }

 private:
  BOOL m_bOpenFileDialog;
  CString m_strInitialFileName;
  DWORD m_dwFlags;
  CWnd* m_pParentWnd;
  CString m_strPathName;
};
