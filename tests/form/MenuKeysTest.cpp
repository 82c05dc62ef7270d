#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QtTest>

#include "form/CGeneratorDlg.h"
#include "platform/window/CWinApp.h"
#include "platform/window/MessageMap.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowMessages.h"
#include "res/ProgramResources.h"
#include "res/resource.h"
#include "tests/form/FormTestSupport.h"

namespace {

QStringList g_commands;

// The application's routing as the program has it, the topic finder recorded instead of shown.
class CTestApp : public CWinApp {
 protected:
  void OnHelpFinderRecorded() { g_commands << "finder"; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
  ON_COMMAND(ID_HELP_FINDER, &CTestApp::OnHelpFinderRecorded)
END_MESSAGE_MAP()

// The form with the commands of menu 128 recorded, so that a test sees which one arrived.
class RecordingDlg : public CGeneratorDlg {
 protected:
  void OnGenerateRecorded() { g_commands << "generate"; }
  void OnAboutRecorded() { g_commands << "about"; }
  void OnCancel() override { g_commands << "exit"; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RecordingDlg, CGeneratorDlg)
  ON_COMMAND(ID_GENERATE, &RecordingDlg::OnGenerateRecorded)
  ON_COMMAND(ID_APP_ABOUT, &RecordingDlg::OnAboutRecorded)
END_MESSAGE_MAP()

BOOL IsChecked(const CWnd& dlg, int nID) { return dlg.GetDlgItem(nID)->SendMessage(BM_GETCHECK) == BST_CHECKED; }

// A form that a stray key would change: fill content chosen (H stays the menu's: the check box
// 1022 that shares it is disabled), a name typed.
void PrepareForm(CGeneratorDlg& dlg) {
  dlg.GetDlgItem(IDC_CONTENT_FILL)->SendMessage(BM_CLICK);
  SetText(dlg, IDC_OUTPUT_FILE, "out.dat");
  dlg.GotoDlgCtrl(dlg.GetDlgItem(IDC_OUTPUT_FILE));
}

void VerifyFormUntouched(const CGeneratorDlg& dlg) {
  QVERIFY2(IsChecked(dlg, IDC_CONTENT_FILL) && !IsChecked(dlg, IDC_CONTENT_UNDEFINED),
           "a key of the menu never reaches the form's buttons");
  QVERIFY(IsChecked(dlg, IDC_FILL_NUL));
  QCOMPARE(TextOf(dlg, IDC_OUTPUT_FILE), QStringLiteral("out.dat"));
}

// Alt+letter on the focused control, as a person opens a menu.
QMenu* OpenMenu(Qt::Key key) {
  QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

}  // namespace

class MenuKeysTest : public QObject {
  Q_OBJECT

  CTestApp m_app;

 private slots:
  void initTestCase() { AfxSetResourceModule(&ProgramResources()); }
  void init() { g_commands.clear(); }
  void cleanup() {
    QWidget* pPopup = QApplication::activePopupWidget();
    if (pPopup) pPopup->close();  // so that one failure does not carry over
    QVERIFY2(!pPopup, "no menu stays open");
    QVERIFY2(VisibleWindows().isEmpty(), qPrintable(VisibleWindows().join(", ")));
  }

  // The keys go to the open menu, where Qt's real keyboard sends them.
  void everyItemByItsLetterAndByArrows_data() {
    QTest::addColumn<int>("menuKey");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("command");
    const int kDown = Qt::Key_Down;
    const int kEnter = Qt::Key_Return;
    QTest::newRow("生成(&G) by G") << int(Qt::Key_F) << QList<int>{Qt::Key_G} << "generate";
    QTest::newRow("生成(&G) by Enter") << int(Qt::Key_F) << QList<int>{kEnter} << "generate";
    QTest::newRow("終了(&X) by X") << int(Qt::Key_F) << QList<int>{Qt::Key_X} << "exit";
    QTest::newRow("終了(&X) by Down, Enter") << int(Qt::Key_F) << QList<int>{kDown, kEnter} << "exit";
    QTest::newRow("終了(&X) by Up, Enter") << int(Qt::Key_F) << QList<int>{int(Qt::Key_Up), kEnter} << "exit";
    QTest::newRow("ﾄﾋﾟｯｸの検索(&H) by H") << int(Qt::Key_H) << QList<int>{Qt::Key_H} << "finder";
    QTest::newRow("ﾄﾋﾟｯｸの検索(&H) by Enter") << int(Qt::Key_H) << QList<int>{kEnter} << "finder";
    QTest::newRow("ﾊﾞｰｼﾞｮﾝ情報(&A) by A") << int(Qt::Key_H) << QList<int>{Qt::Key_A} << "about";
    QTest::newRow("ﾊﾞｰｼﾞｮﾝ情報(&A) by Down, Enter") << int(Qt::Key_H) << QList<int>{kDown, kEnter} << "about";
    QTest::newRow("ﾌｧｲﾙ to ﾍﾙﾌﾟ by Right, then Down, Enter")
        << int(Qt::Key_F) << QList<int>{int(Qt::Key_Right), kDown, kEnter} << "about";
  }
  void everyItemByItsLetterAndByArrows() {
    QFETCH(int, menuKey);
    QFETCH(QList<int>, keys);
    QFETCH(QString, command);
    RecordingDlg dlg;
    OpenMainForm(dlg);
    PrepareForm(dlg);

    QVERIFY2(OpenMenu(Qt::Key(menuKey)), "Alt+F and Alt+H open their menus");
    for (int key : keys) {
      QWidget* pPopup = QApplication::activePopupWidget();
      QVERIFY2(pPopup, "the menu stays open until an item is chosen");
      QTest::keyClick(pPopup, Qt::Key(key));
    }
    QTRY_VERIFY2(g_commands == QStringList{command}, qPrintable("commands: " + g_commands.join(", ")));
    QVERIFY(!QApplication::activePopupWidget());
    VerifyFormUntouched(dlg);
  }

  // The first Esc closes the menu, the second leaves the menu bar; the form keeps its values and
  // the focus, and takes typing again.
  void escClosesTheMenuAndLeavesTheForm() {
    RecordingDlg dlg;
    OpenMainForm(dlg);
    PrepareForm(dlg);
    QMenu* pMenu = OpenMenu(Qt::Key_F);
    QVERIFY(pMenu);
    QTest::keyClick(pMenu, Qt::Key_Escape);
    QTRY_VERIFY2(!QApplication::activePopupWidget(), "Esc closes the open menu");
    QVERIFY(dlg.IsWindowVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY2(FocusedID() == IDC_OUTPUT_FILE, "the focus is back where it was");
    QVERIFY2(!AfxWidgetOf(dlg.m_hWnd)->findChild<QMenuBar*>()->activeAction(), "the menu bar is left");
    QVERIFY2(g_commands.isEmpty(), qPrintable("commands: " + g_commands.join(", ")));
    VerifyFormUntouched(dlg);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClicks(QApplication::focusWidget(), "x");
    QCOMPARE(TextOf(dlg, IDC_OUTPUT_FILE), QStringLiteral("out.datx"));
  }

  void altFThenXEndsTheModalForm() {
    CGeneratorDlg dlg;
    m_app.m_pMainWnd = &dlg;
    bool bMenuOpened = false;
    QTimer giveUp;  // ends a form the keys left open; gone with the test
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
      if (QWidget* pPopup = QApplication::activePopupWidget()) pPopup->close();
      dlg.EndDialog(-3);
    });
    QTimer::singleShot(0, [&] {
      giveUp.start(2000);
      QWidget* pWindow = AfxWidgetOf(dlg.m_hWnd);
      if (!pWindow || !QTest::qWaitForWindowActive(pWindow)) return dlg.EndDialog(-2);
      QMenu* pMenu = OpenMenu(Qt::Key_F);
      bMenuOpened = pMenu;
      if (pMenu) QTest::keyClick(pMenu, Qt::Key_X);
    });
    const INT_PTR nResult = dlg.DoModal();
    m_app.m_pMainWnd = nullptr;
    QVERIFY(bMenuOpened);
    QVERIFY2(nResult == IDCANCEL, qPrintable(QString("DoModal gave %1; Alt+F, X is 終了(&X): IDCANCEL").arg(nResult)));
  }
};

QTEST_MAIN(MenuKeysTest)
#include "MenuKeysTest.moc"
