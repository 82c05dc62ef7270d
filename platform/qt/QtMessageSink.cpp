#include "platform/qt/QtMessageSink.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>

#include "platform/CWinApp.h"
#include "platform/CWnd.h"
#include "platform/qt/ActivationKeeper.h"
#include "platform/qt/QtWindow.h"
#include "platform/qt/WindowRecord.h"
#include "res/StringTable.h"
#include "res/resource.h"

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
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

QWidget* ParentWindow() {
  if (QWidget* pActive = QApplication::activeWindow()) return pActive;
  CWinApp* pApp = AfxGetApp();
  return pApp && pApp->m_pMainWnd ? AfxWidgetOf(pApp->m_pMainWnd->m_hWnd) : nullptr;
}

CString Title() {
  CWinApp* pApp = AfxGetApp();
  return pApp ? CString(pApp->m_pszAppName) : AfxLoadString(IDS_APP_TITLE);
}

}  // namespace

int QtMessageSink::Show(UINT /*nIDPrompt*/, UINT nType, const CString& strText) {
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
