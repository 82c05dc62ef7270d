#include "platform/window/CFileDialog.h"

#include <cassert>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include "platform/window/CFileChooser.h"
#include "platform/window/CWnd.h"
#include "platform/window/qt/ActivationKeeper.h"
#include "platform/window/qt/QtWindow.h"

namespace {

CFileChooser* g_pChooser = nullptr;

// Qt's file dialog keeps its folder, history and view in the user's settings when it goes, and
// starts from them the next time. The program keeps nothing between runs: the user's settings
// are looked for under a name that can never be a folder, so none are read and none are written.
void KeepNoSettings() {
  const QString strNowhere = QStringLiteral("/dev/null");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, strNowhere);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, strNowhere);
}

}  // namespace

CFileChooser* AfxSetFileChooser(CFileChooser* pChooser) {
  CFileChooser* pPrevious = g_pChooser;
  g_pChooser = pChooser;
  return pPrevious;
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, [[maybe_unused]] LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         [[maybe_unused]] LPCTSTR lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_strInitialFileName(lpszFileName ? lpszFileName : ""),
      m_dwFlags(dwFlags),
      m_pParentWnd(pParentWnd) {
  assert(!lpszDefExt && !lpszFilter && "no default extension and no filter");
}

// Open or save mode, the folder and name of the initial file name, existing files only with
// OFN_FILEMUSTEXIST; the read-only box of OFN_HIDEREADONLY does not exist here.
INT_PTR CFileDialog::DoModal() {
  if (g_pChooser) return g_pChooser->Choose(*this, m_strPathName);
  KeepNoSettings();
  const ActivationKeeper keeper;
  QWidget* pParent = m_pParentWnd ? AfxWidgetOf(m_pParentWnd->m_hWnd) : nullptr;
  QFileDialog dialog(pParent ? pParent->window() : nullptr);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(m_dwFlags & OFN_FILEMUSTEXIST ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!m_bOpenFileDialog && !(m_dwFlags & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!m_strInitialFileName.empty()) {
    const QFileInfo initial(QFile::decodeName(QByteArray::fromStdString(m_strInitialFileName)));
    if (initial.absoluteDir().exists()) dialog.setDirectory(initial.absoluteDir());
    dialog.selectFile(initial.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
  const QString strPath = QDir::toNativeSeparators(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
  m_strPathName = QFile::encodeName(strPath).toStdString();
  return IDOK;
}
