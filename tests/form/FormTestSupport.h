#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <vector>

#include "form/CGeneratorDlg.h"
#include "platform/messages/AfxMessageBox.h"
#include "platform/messages/CMessageSink.h"
#include "platform/runtime/CString.h"
#include "platform/window/CFileChooser.h"
#include "platform/window/CFileDialog.h"
#include "platform/window/CWnd.h"
#include "platform/window/qt/QtWindow.h"
#include "res/resource.h"

// What the form's tests share: message boxes and file dialogs answered by script, and access to
// the widgets behind the layer's windows.

struct ShownMessage {
  UINT nIDPrompt;
  UINT nType;
  CString strText;
};

// Records every message box and answers IDOK; installed for its own lifetime.
class ScriptedSink : public CMessageSink {
 public:
  ScriptedSink() : m_pPrevious(AfxSetMessageSink(this)) {}
  ~ScriptedSink() override { AfxSetMessageSink(m_pPrevious); }

  int Show(UINT nIDPrompt, UINT nType, const CString& strText) override {
    m_shown.push_back({nIDPrompt, nType, strText});
    return IDOK;
  }

  std::vector<ShownMessage> m_shown;

 private:
  CMessageSink* m_pPrevious;
};

// Answers file dialogs with a prepared path (or a cancel) and records what each asked.
class ScriptedChooser : public CFileChooser {
 public:
  struct Request {
    BOOL bOpen;
    CString strInitialFileName;
    DWORD dwFlags;
    CWnd* pParent;
  };

  ScriptedChooser() : m_pPrevious(AfxSetFileChooser(this)) {}
  ~ScriptedChooser() override { AfxSetFileChooser(m_pPrevious); }

  INT_PTR Choose(const CFileDialog& request, CString& rPathName) override {
    m_requests.push_back(
        {request.IsOpenDialog(), request.GetInitialFileName(), request.GetFlags(), request.GetParentWnd()});
    if (!m_bChoose) return IDCANCEL;
    rPathName = m_strAnswer;
    return IDOK;
  }

  BOOL m_bChoose = TRUE;
  CString m_strAnswer;
  std::vector<Request> m_requests;

 private:
  CFileChooser* m_pPrevious;
};

inline QWidget* WidgetOf(const CWnd& dlg, int nID) { return AfxWidgetOf(dlg.GetDlgItem(nID)->m_hWnd); }

inline QString TextOf(const CWnd& dlg, int nID) {
  CString strText;
  dlg.GetDlgItem(nID)->GetWindowText(strText);
  return QString::fromStdString(strText);
}

inline void SetText(const CWnd& dlg, int nID, const char* pszText) { dlg.GetDlgItem(nID)->SetWindowText(pszText); }

inline int FocusedID() {
  const CWnd* pFocus = CWnd::GetFocus();
  return pFocus ? pFocus->GetDlgCtrlID() : 0;
}

// Windows left on screen after a test: there should be none.
inline QStringList VisibleWindows() {
  QStringList titles;
  for (const QWidget* pWidget : QApplication::topLevelWidgets()) {
    if (pWidget->isVisible()) titles << pWidget->windowTitle();
  }
  return titles;
}

// The main form, modeless, as the active window: where the keys a test sends arrive.
inline void OpenMainForm(CGeneratorDlg& dlg) {
  QVERIFY(dlg.Create(IDD_GENERATOR_DIALOG));
  QWidget* pWindow = AfxWidgetOf(dlg.m_hWnd);
  pWindow->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(pWindow));
}
