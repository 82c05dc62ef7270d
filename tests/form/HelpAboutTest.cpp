/*
 * Drives the generator form's help and its version box in a running QApplication and checks the
 * windows that come up. Each test builds its own CGeneratorDlg, asks for help by message, key or
 * menu, and finds the result among the top-level widgets by object name. The one application
 * object is shared by all tests: init() gives it the shipped help path, and cleanup() restores
 * what a test changed and closes leftover help windows. The version box is modal, so its checks
 * run from a timer inside its event loop while the test waits in trigger().
 */
#include <functional>
#include <string>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QWhatsThis>
#include <QtTest>

#include "form/CGeneratorDlg.h"
#include "platform/help/CHelpFile.h"
#include "platform/window/CWinApp.h"
#include "platform/window/MessageMap.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowMessages.h"
#include "res/ProgramResources.h"
#include "res/resource.h"
#include "tests/form/FormTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// Kept for the whole program, because init() hands out its c_str() as a bare pointer.
const std::string kShippedHelpFile = std::string(KORVANE_SOURCE_DIR) + "/res/korvane.hlp";

// The application's command routing as the program has it: the topic finder is the
// application's, reached by a command that the dialog leaves unbound.
class CTestApp : public CWinApp {
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
  ON_COMMAND(ID_HELP_FINDER, &CWinApp::OnHelpFinder)
END_MESSAGE_MAP()

QWidget* VisibleTopLevel(const QString& strObjectName) {
  for (QWidget* pWidget : QApplication::topLevelWidgets()) {
    // topLevelWidgets() lists hidden windows too, so a pop-up that was closed but still exists
    // must not count.
    if (pWidget->objectName() == strObjectName && pWidget->isVisible()) return pWidget;
  }
  return nullptr;
}

QString PopupPart(const char* pszPart) {
  QWidget* pPopup = VisibleTopLevel("KorvaneHelpPopup");
  if (!pPopup) return "<no pop-up>";
  const QLabel* pLabel = pPopup->findChild<QLabel*>(pszPart);
  return pLabel ? pLabel->text() : QString("<none>");
}

// WM_HELP as the window system sends it when help is asked for a control.
void AskHelpFor(CGeneratorDlg& dlg, int nID) {
  HELPINFO info;
  info.iCtrlId = nID;
  info.hItemHandle = dlg.GetDlgItem(nID)->m_hWnd;
  // The structure may live on the stack, as SendMessage returns only with the answer. A failing
  // QCOMPARE leaves this helper, not the test that called it.
  QCOMPARE(dlg.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), LRESULT{TRUE});
}

// The text must match in full, including the "&" of the access key; null when no action has it.
QAction* MenuAction(const CWnd& dlg, const QString& strText) {
  for (QAction* pAction : AfxWidgetOf(dlg.m_hWnd)->findChildren<QAction*>()) {
    if (pAction->text() == strText) return pAction;
  }
  return nullptr;
}

// Runs fnStep once a visible modal window titled strTitle is up, from inside its event loop.
class WhenModalUp {
 public:
  WhenModalUp(const QString& strTitle, std::function<void(QWidget*)> fnStep) {
    // The lambda holds this, so the object must stay where it was built. The timer is a member, so
    // the connection ends with it.
    QObject::connect(&m_timer, &QTimer::timeout, [this, strTitle, fnStep] {
      QWidget* pModal = QApplication::activeModalWidget();
      // Keeps polling while there is no modal window, or one with another title.
      if (!pModal || !pModal->isVisible() || pModal->windowTitle() != strTitle) return;
      // Stopped before the step runs: a step that handles events could otherwise be entered again
      // by the next timeout.
      m_timer.stop();
      fnStep(pModal);
      // Set only after the step has returned, so true means it ran to its end.
      m_bRan = true;
    });
    m_timer.start(10);
  }
  bool m_bRan = false;

 private:
  QTimer m_timer;
};

}  // namespace

class HelpAboutTest : public QObject {
  Q_OBJECT

  CTestApp m_app;
  // The path the application had before the first test. cleanup() puts it back, since a test may
  // have left a pointer into a string of its own.
  LPCTSTR m_pszProgramHelp = nullptr;

 private slots:
  void initTestCase() {
    AfxSetResourceModule(&ProgramResources());
    m_pszProgramHelp = m_app.m_pszHelpFilePath;
  }
  void init() { m_app.m_pszHelpFilePath = kShippedHelpFile.c_str(); }
  void cleanup() {
    m_app.m_pszHelpFilePath = m_pszProgramHelp;
    // The dialog this may point to was local to the test and is gone by now.
    m_app.m_pMainWnd = nullptr;
    // This mode belongs to the whole application and would swallow the next test's first click.
    if (QWhatsThis::inWhatsThisMode()) QWhatsThis::leaveWhatsThisMode();
    // The list is a copy, so windows can be closed while it is walked.
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
      if (pWidget->objectName().startsWith("KorvaneHelp")) pWidget->close();
    }
    QCoreApplication::processEvents();
    QVERIFY2(VisibleWindows().isEmpty(), qPrintable(VisibleWindows().join(", ")));
  }

  void popupHelpAnswersForTheControl_data() {
    QTest::addColumn<int>("nID");
    QTest::addColumn<QString>("title");
    QTest::newRow("output name") << IDC_OUTPUT_FILE << "生成するﾌｧｲﾙ名";
    QTest::newRow("file size") << IDC_FILE_SIZE << "ﾌｧｲﾙｻｲｽﾞ";
    QTest::newRow("size readout") << IDC_SIZE_READOUT << "ﾌｧｲﾙｻｲｽﾞの表示";
    QTest::newRow("record length") << IDC_RECORD_LENGTH << "ﾚｺｰﾄﾞ長";
    QTest::newRow("sequence length") << IDC_SEQUENCE_LENGTH << "連番の長さ";
    // The three fill buttons share one title, so their rows differ in the control alone.
    QTest::newRow("NUL") << IDC_FILL_NUL << "初期化する文字";
    QTest::newRow("space") << IDC_FILL_SPACE << "初期化する文字";
    QTest::newRow("zero") << IDC_FILL_ZERO << "初期化する文字";
    // No pair: the request still goes to the viewer, which says so itself.
    QTest::newRow("browse button") << IDC_BROWSE_OUTPUT << "<none>";
    QTest::newRow("size spin") << IDC_FILE_SIZE_SPIN << "<none>";
  }
  void popupHelpAnswersForTheControl() {
    QFETCH(int, nID);
    QFETCH(QString, title);
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    AskHelpFor(dlg, nID);
    // Polls, because the pop-up need not be up yet when the message has been answered.
    QTRY_VERIFY(VisibleTopLevel("KorvaneHelpPopup"));
    QCOMPARE(PopupPart("KorvaneHelpPopupTitle"), title);
    if (title == "<none>") {
      QCOMPARE(PopupPart("KorvaneHelpPopupText"), QStringLiteral("この項目には説明がありません。"));
    }
  }

  void helpFileIsTheApplicationsHelpPath() {
    TempDir dir;
    // The test puts no file at this path. The pop-up must name exactly this path, which shows that
    // it comes from the application object and not from a fixed place.
    const std::string strMissing = dir.Path("korvane.hlp");
    m_app.m_pszHelpFilePath = strMissing.c_str();
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    AskHelpFor(dlg, IDC_FILE_SIZE);
    QTRY_VERIFY(VisibleTopLevel("KorvaneHelpPopup"));
    QCOMPARE(PopupPart("KorvaneHelpPopupText"),
             QString::fromStdString("ﾍﾙﾌﾟﾌｧｲﾙ " + strMissing + " が見つかりません。"));
    QVERIFY2(dlg.IsWindowEnabled() && !QApplication::activeModalWidget(), "the program adds nothing of its own");
  }

  // Shift+F1 asks for context help the way a caption's help button does; F1 opens nothing.
  void contextHelpFromTheKeyboard() {
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    dlg.GotoDlgCtrl(dlg.GetDlgItem(IDC_OUTPUT_FILE));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QVERIFY(!QWhatsThis::inWhatsThisMode());
    QVERIFY(!VisibleTopLevel("KorvaneHelpPopup"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1, Qt::ShiftModifier);
    QVERIFY(QWhatsThis::inWhatsThisMode());
    // The focus is still in the output name field, so the title checked below proves that the
    // clicked control is explained, not the focused one.
    QTest::mouseClick(WidgetOf(dlg, IDC_FILE_SIZE), Qt::LeftButton);
    QTRY_VERIFY(VisibleTopLevel("KorvaneHelpPopup"));
    QCOMPARE(PopupPart("KorvaneHelpPopupTitle"), QStringLiteral("ﾌｧｲﾙｻｲｽﾞ"));
    // One click uses the mode up.
    QTRY_VERIFY(!QWhatsThis::inWhatsThisMode());
  }

  void topicFinderFromTheMenuListsEveryTopic() {
    // Read here separately from the finder, as the expected list: same titles, same order.
    CHelpFile help;
    QVERIFY(help.Load(kShippedHelpFile));
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    QAction* pFinder = MenuAction(dlg, QStringLiteral("ﾄﾋﾟｯｸの検索(&H)"));
    QVERIFY(pFinder);
    pFinder->trigger();
    // Looked up without waiting: the finder is expected to be visible when trigger() returns.
    QWidget* pTopics = VisibleTopLevel("KorvaneHelpTopics");
    QVERIFY(pTopics);
    const auto* pList = pTopics->findChild<QListWidget*>("KorvaneHelpTopicList");
    // Comes before the loop, as equal counts keep the index within the topics.
    QCOMPARE(pList->count(), static_cast<int>(help.GetTopics().size()));
    for (int i = 0; i < pList->count(); ++i) {
      QCOMPARE(pList->item(i)->text(), QString::fromStdString(help.GetTopics()[static_cast<std::size_t>(i)].strTitle));
    }
  }

  void aboutBoxShowsTheProductAndLeavesTheFormAlone_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("OK") << "ok";
    QTest::newRow("Esc") << "escape";
    QTest::newRow("close box") << "close";
  }
  void aboutBoxShowsTheProductAndLeavesTheFormAlone() {
    QFETCH(QString, way);
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    m_app.m_pMainWnd = &dlg;  // as start-up makes it: the box's owner
    SetText(dlg, IDC_OUTPUT_FILE, "/tmp/a.dat");
    SetText(dlg, IDC_FILE_SIZE, "1048576");
    dlg.GetDlgItem(IDC_CONTENT_RANDOM)->SendMessage(BM_CLICK);

    // Gathered while the box is up and judged after it has closed. A QVERIFY inside the lambda
    // would leave just the lambda, and the box would stay open with the test stuck in trigger().
    QStringList texts;
    bool bIcon = false;
    bool bOwnerDisabled = false;
    // Must exist before trigger(), which does not return until this step has closed the box.
    WhenModalUp about(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"), [&](QWidget* pBox) {
      for (const QLabel* pLabel : pBox->findChildren<QLabel*>()) {
        if (!pLabel->text().isEmpty()) texts << pLabel->text();
        if (!pLabel->pixmap().isNull()) bIcon = true;
      }
      // Read before the box is closed, since the form is enabled again afterwards.
      bOwnerDisabled = !dlg.IsWindowEnabled();
      if (way == "escape") QTest::keyClick(pBox, Qt::Key_Escape);
      if (way == "close") pBox->close();
      if (way == "ok") {
        for (QAbstractButton* pButton : pBox->findChildren<QAbstractButton*>()) {
          if (pButton->text() == "OK") QTest::mouseClick(pButton, Qt::LeftButton);
        }
      }
    });
    QAction* pAbout = MenuAction(dlg, QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)"));
    QVERIFY(pAbout);
    pAbout->trigger();  // returns when the box has closed

    // Without this, a step that never ran would show up merely as empty texts and false flags.
    QVERIFY(about.m_bRan);
    QVERIFY(texts.contains(QStringLiteral("Korvane(ﾌｧｲﾙ生成ﾂｰﾙ)  Version 1.0")));
    QCOMPARE(texts.size(), 2);
    QVERIFY2(bIcon, "the program's icon stands in the box");
    QVERIFY2(bOwnerDisabled, "the form rests while the box is up");
    QVERIFY(dlg.IsWindowEnabled());
    QCOMPARE(TextOf(dlg, IDC_OUTPUT_FILE), QStringLiteral("/tmp/a.dat"));
    QCOMPARE(TextOf(dlg, IDC_FILE_SIZE), QStringLiteral("1048576"));
    // 1048576 / 1024 = 1,024KB, and / 1024 again = 1MB.
    QCOMPARE(TextOf(dlg, IDC_SIZE_READOUT), QStringLiteral("(1,024KB , 1MB)"));
    QVERIFY(dlg.GetDlgItem(IDC_CONTENT_RANDOM)->SendMessage(BM_GETCHECK) == BST_CHECKED);
    QVERIFY(dlg.GetDlgItem(IDC_TEXT_ONLY)->IsWindowEnabled());
  }
};

QTEST_MAIN(HelpAboutTest)
#include "HelpAboutTest.moc"
