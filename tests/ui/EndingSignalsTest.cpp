#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "platform/messages/AfxMessageBox.h"
#include "platform/window/CDialog.h"
#include "platform/window/CWinApp.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowStyles.h"
#include "platform/window/qt/EndingSignals.h"
#include "platform/window/qt/QtMessageSink.h"
#include "platform/window/qt/QtWindow.h"

// A program ends once: the whole story runs in one test, in this process of its own.

namespace {

constexpr UINT IDD_ENDING = 920;
constexpr int IDC_NAME = 1001;
constexpr int IDC_GO = 1002;

constexpr DialogControl kControls[] = {
    {IDC_NAME, ControlKind::Edit, "", 5, 5, 80, 12, WS_BORDER | WS_TABSTOP},
    {IDC_GO, ControlKind::Button, "&Go", 5, 20, 30, 14, BS_PUSHBUTTON | WS_TABSTOP},
};
constexpr DialogTemplate kDialog = {
    IDD_ENDING,        "終了", 0, 0,        100, 40, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0,
    "ＭＳ Ｐゴシック", 9,      0, kControls};
constexpr const DialogTemplate* kDialogs[] = {&kDialog};
constexpr StringResource kStrings[] = {{AFX_IDS_APP_TITLE, "Korvane"}};
constexpr ResourceModule kModule = {kDialogs, {}, {}, {}, kStrings};

// Logs how it is asked to end; may throw from its Cancel as a faulty handler would.
class CEndingDlg : public CDialog {
 public:
  CEndingDlg() : CDialog(IDD_ENDING) {}
  QStringList m_log;
  bool m_bThrow = false;

 protected:
  void OnCancel() override {
    m_log << "CANCEL";
    if (m_bThrow) throw std::runtime_error("close failed");
  }
  void OnGo() { m_log << "GO"; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEndingDlg, CDialog)
  ON_BN_CLICKED(IDC_GO, &CEndingDlg::OnGo)
END_MESSAGE_MAP()

// Says Yes (or OK) to any box that comes up and waits: it gets an answer, so that the test fails
// instead of hanging.
void AnswerYesWhenUp(QTimer& timer) {
  QObject::connect(&timer, &QTimer::timeout, [] {
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
      auto* pBox = qobject_cast<QMessageBox*>(pWidget);
      if (!pBox || !pBox->isVisible()) continue;
      QAbstractButton* pButton =
          pBox->button(QMessageBox::Yes) ? pBox->button(QMessageBox::Yes) : pBox->button(QMessageBox::Ok);
      if (pButton) pButton->click();
    }
  });
  timer.start(2000);
}

}  // namespace

class EndingSignalsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { AfxSetResourceModule(&kModule); }

  void terminationClosesEveryWindowAsItsUserWould() {
    CWinApp app;
    QtMessageSink sink;
    CMessageSink* pPrevious = AfxSetMessageSink(&sink);
    const EndingSignals endingSignals;
    QCOMPARE(AfxEndingSignal(), 0);

    CEndingDlg resting;  // takes no input, as the main window during a run
    CEndingDlg open;
    CEndingDlg faulty;
    faulty.m_bThrow = true;
    for (CEndingDlg* pDlg : {&resting, &open, &faulty}) QVERIFY(pDlg->Create(IDD_ENDING));
    resting.EnableWindow(FALSE);

    // The signal comes while a question waits for its answer.
    QTimer signal;
    signal.setSingleShot(true);
    QObject::connect(&signal, &QTimer::timeout, [] { std::raise(SIGTERM); });
    signal.start(50);
    QTimer fallback;
    AnswerYesWhenUp(fallback);
    QCOMPARE(AfxMessageBox("置き換えますか?", MB_YESNO | MB_ICONEXCLAMATION), IDNO);

    QCOMPARE(AfxEndingSignal(), SIGTERM);
    QCOMPARE(resting.m_log, QStringList{"CANCEL"});
    QCOMPARE(open.m_log, QStringList{"CANCEL"});
    QCOMPARE(faulty.m_log, QStringList{"CANCEL"});  // its exception stopped at the dispatch point

    // No box comes up any more; a question is not agreed to.
    QCOMPARE(AfxMessageBox("削除しますか?", MB_YESNO | MB_ICONHAND), IDNO);
    QCOMPARE(AfxMessageBox("完了", MB_OK | MB_ICONINFORMATION), IDOK);

    // Nothing new starts from the keyboard or the mouse.
    auto* pEdit = qobject_cast<QLineEdit*>(AfxWidgetOf(open.GetDlgItem(IDC_NAME)->m_hWnd));
    QVERIFY(pEdit);
    QTest::keyClicks(pEdit, "abc");
    QCOMPARE(pEdit->text(), QString());
    QTest::mouseClick(AfxWidgetOf(open.GetDlgItem(IDC_GO)->m_hWnd), Qt::LeftButton);
    QCOMPARE(open.m_log, QStringList{"CANCEL"});

    // A second request, of either signal, changes nothing.
    std::raise(SIGHUP);
    std::raise(SIGTERM);
    QTest::qWait(50);
    QCOMPARE(AfxEndingSignal(), SIGTERM);
    QCOMPARE(open.m_log, QStringList{"CANCEL"});

    // At the end the process goes by that signal, as one without a handler would.
    const pid_t child = fork();
    if (child == 0) {
      EndingSignals::EndAsSignalled();
      _exit(0);
    }
    int nStatus = 0;
    QCOMPARE(waitpid(child, &nStatus, 0), child);
    QVERIFY2(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGTERM, "the process did not end by SIGTERM");

    for (CEndingDlg* pDlg : {&resting, &open, &faulty}) pDlg->DestroyWindow();
    AfxSetMessageSink(pPrevious);
  }
};

QTEST_MAIN(EndingSignalsTest)
#include "EndingSignalsTest.moc"
