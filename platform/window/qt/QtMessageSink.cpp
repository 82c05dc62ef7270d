#include "platform/window/qt/QtMessageSink.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>

#include "platform/messages/StringResource.h"
#include "platform/window/CWinApp.h"
#include "platform/window/CWnd.h"
#include "platform/window/qt/ActivationKeeper.h"
#include "platform/window/qt/QtWindow.h"
#include "platform/window/qt/WindowRecord.h"

// Flags to QMessageBox:
//
//   MB_OK                OK                 answer IDOK
//   MB_YESNO             Yes (default), No  answer IDYES or IDNO; no Esc, no close box answer
//   MB_ICONHAND          Critical
//   MB_ICONEXCLAMATION   Warning
//   MB_ICONINFORMATION   Information

namespace {

// A question takes its answer from a button only: Esc and the close box do nothing.
class QuestionBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void keyPressEvent(QKeyEvent* pEvent) override {
    if (pEvent->matches(QKeySequence::Cancel)) return;
    QMessageBox::keyPressEvent(pEvent);
  }
  void closeEvent(QCloseEvent* pEvent) override { pEvent->ignore(); }
};

QMessageBox::Icon IconOf(UINT nType) {
  switch (nType & MB_ICONMASK) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

QWidget* ParentWindow() {
  if (QWidget* pActive = QApplication::activeWindow()) return pActive;
  CWinApp* pApp = AfxGetApp();
  return pApp && pApp->m_pMainWnd ? AfxWidgetOf(pApp->m_pMainWnd->m_hWnd) : nullptr;
}

CString Title() {
  CWinApp* pApp = AfxGetApp();
  // Before AfxWinMain has named the application, its name is still the string table's.
  return pApp && *pApp->m_pszAppName ? CString(pApp->m_pszAppName) : AfxLoadString(AFX_IDS_APP_TITLE);
}

}  // namespace

int QtMessageSink::Show(UINT /*nIDPrompt*/, UINT nType, const CString& strText) {
  // The program is ending on a signal: no box waits for an answer, and no question is agreed to.
  if (AfxEndingSignal()) return (nType & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
  const ActivationKeeper keeper;
  const QString strTitle = AfxToQString(Title());
  const QString strMessage = AfxToQString(strText);
  if ((nType & MB_TYPEMASK) != MB_YESNO) {
    QMessageBox box(IconOf(nType), strTitle, strMessage, QMessageBox::Ok, ParentWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return IDOK;
  }
  QuestionBox box(IconOf(nType), strTitle, strMessage, QMessageBox::Yes | QMessageBox::No, ParentWindow());
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Yes);
  box.exec();
  return box.clickedButton() == box.button(QMessageBox::Yes) ? IDYES : IDNO;
}
