#include <memory>
#include <vector>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QWhatsThis>

#include "platform/window/AcceleratorTable.h"
#include "platform/window/CDialog.h"
#include "platform/window/CWinApp.h"
#include "platform/window/MessageMap.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WinHelp.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/WindowStyles.h"
#include "platform/window/qt/QtWindow.h"
#include "tests/support/TempDir.h"

namespace {

constexpr UINT IDD_HELP_TEST = 900;
constexpr UINT IDR_HELP_TEST = 901;
constexpr int IDC_NAME = 1001;
constexpr int IDC_SIZE = 1002;
constexpr int IDC_BROWSE = 1003;      // no pair: no help of its own
constexpr UINT ID_HELP_KEY = 0xE146;  // what F1 sends; nothing binds it

constexpr DialogControl kControls[] = {
    {IDC_STATIC, ControlKind::Static, "名前(&N):", 5, 7, 40, 10, SS_LEFT | WS_GROUP},
    {IDC_NAME, ControlKind::Edit, "", 50, 5, 80, 12, WS_BORDER | WS_TABSTOP},
    {IDC_SIZE, ControlKind::Edit, "", 50, 25, 80, 12, WS_BORDER | WS_TABSTOP},
    {IDC_BROWSE, ControlKind::Button, "参照(&B)...", 50, 45, 40, 15, BS_PUSHBUTTON | WS_TABSTOP},
};

constexpr DialogTemplate kDialog = {IDD_HELP_TEST,
                                    "ﾍﾙﾌﾟのﾃｽﾄ",
                                    0,
                                    0,
                                    150,
                                    70,
                                    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT,
                                    WS_EX_CONTEXTHELP,
                                    "ＭＳ Ｐゴシック",
                                    9,
                                    0,
                                    kControls};

constexpr AcceleratorEntry kAccelEntries[] = {
    {FVIRTKEY | FNOINVERT, VK_F1, ID_HELP_KEY},
    {FVIRTKEY | FSHIFT | FNOINVERT, VK_F1, AFX_ID_CONTEXT_HELP},
};
constexpr AcceleratorTable kAccel = {IDR_HELP_TEST, kAccelEntries};

constexpr const DialogTemplate* kDialogs[] = {&kDialog};
constexpr const AcceleratorTable* kAccels[] = {&kAccel};
constexpr ResourceModule kModule = {kDialogs, {}, kAccels, {}, {}};

constexpr UINT kPairs[] = {IDC_NAME, 103, IDC_SIZE, 104, 0, 0};

constexpr const char* kHelpText =
    "[1] 概要\n"
    "全体の説明\n"
    "[103] 名前\n"
    "名前の説明\n"
    "二行目\n"
    "[104] ｻｲｽﾞ\n"
    "ｻｲｽﾞの説明\n";

// A dialog that records the help requests reaching it, with F1 and Shift+F1 in its key table.
class CHelpTestDlg : public CDialog {
 public:
  CHelpTestDlg() : CDialog(IDD_HELP_TEST), m_hAccel(LoadAccelerators(IDR_HELP_TEST)) {}

  BOOL PreTranslateMessage(MSG* pMsg) override {
    if (TranslateAccelerator(m_hWnd, m_hAccel, pMsg)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
  }

  BOOL OnHelpInfo(HELPINFO* pHelpInfo) {
    m_requests.push_back(*pHelpInfo);
    return TRUE;
  }

  std::vector<HELPINFO> m_requests;

 private:
  HACCEL m_hAccel;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHelpTestDlg, CDialog)
  ON_WM_HELPINFO()
END_MESSAGE_MAP()

QWidget* WidgetOf(const CWnd& dlg, int nID) { return AfxWidgetOf(dlg.GetDlgItem(nID)->m_hWnd); }

template <typename T>
T* VisibleTopLevel(const char* pszObjectName) {
  for (QWidget* pWidget : QApplication::topLevelWidgets()) {
    if (pWidget->objectName() == pszObjectName && pWidget->isVisible()) return qobject_cast<T*>(pWidget);
  }
  return nullptr;
}

QFrame* Popup() { return VisibleTopLevel<QFrame>("KorvaneHelpPopup"); }

QString PopupText(const char* pszPart) {
  QFrame* pPopup = Popup();
  if (!pPopup) return "<no pop-up>";
  const QLabel* pLabel = pPopup->findChild<QLabel*>(pszPart);
  return pLabel ? pLabel->text() : QString("<none>");
}

int CountVisible(const char* pszObjectName) {
  int nCount = 0;
  for (QWidget* pWidget : QApplication::topLevelWidgets()) {
    if (pWidget->objectName() == pszObjectName && pWidget->isVisible()) ++nCount;
  }
  return nCount;
}

}  // namespace

class WinHelpTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CHelpTestDlg> Open() {
    auto pDlg = std::make_unique<CHelpTestDlg>();
    if (!pDlg->Create(IDD_HELP_TEST)) return nullptr;
    QWidget* pTop = AfxWidgetOf(pDlg->m_hWnd);
    pTop->activateWindow();
    if (!QTest::qWaitForWindowActive(pTop)) return nullptr;
    return pDlg;
  }

  CString PopupHelp() const { return m_strHelpFile + ">Popup1"; }

  CWinApp m_app;
  std::unique_ptr<TempDir> m_pDir;
  CString m_strHelpFile;

 private slots:
  void initTestCase() { AfxSetResourceModule(&kModule); }

  void init() {
    m_pDir = std::make_unique<TempDir>();
    m_strHelpFile = m_pDir->Write("test.hlp", kHelpText);
  }

  void cleanup() {
    if (QWhatsThis::inWhatsThisMode()) QWhatsThis::leaveWhatsThisMode();
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
      if (pWidget->objectName().startsWith("KorvaneHelp")) pWidget->close();
    }
    QCoreApplication::processEvents();
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
      QVERIFY2(!pWidget->isVisible(), qPrintable("left open: " + pWidget->objectName()));
    }
    m_pDir.reset();
  }

  void popupShowsTheControlsTopicUnderIt() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    QVERIFY(WinHelpA(pDlg->GetDlgItem(IDC_SIZE)->m_hWnd, PopupHelp().c_str(), HELP_WM_HELP,
                     reinterpret_cast<DWORD_PTR>(kPairs)));
    QTRY_VERIFY(Popup());
    QCOMPARE(PopupText("KorvaneHelpPopupTitle"), QString("ｻｲｽﾞ"));
    QCOMPARE(PopupText("KorvaneHelpPopupText"), QString("ｻｲｽﾞの説明"));
    const QWidget* pControl = WidgetOf(*pDlg, IDC_SIZE);
    const QRect control(pControl->mapToGlobal(QPoint(0, 0)), pControl->size());
    const QRect popup = Popup()->frameGeometry();
    QVERIFY2(popup.top() >= control.bottom() || popup.bottom() <= control.top(),
             "the pop-up leaves the control it explains in sight");
    QVERIFY2(popup.left() <= control.right() && popup.right() >= control.left(), "it stands beside that control");
  }

  void popupSaysWhatItCannotShow_data() {
    QTest::addColumn<int>("nIDControl");
    QTest::addColumn<QString>("strFile");
    QTest::addColumn<QString>("strExpected");
    QTest::newRow("control without a pair") << IDC_BROWSE << "test.hlp"
                                            << "この項目には説明がありません。";
    QTest::newRow("topic missing from the file") << IDC_NAME << "short.hlp"
                                                 << "ﾍﾙﾌﾟﾌｧｲﾙ %1 に、この項目のﾄﾋﾟｯｸ (番号 103) がありません。";
    QTest::newRow("no help file") << IDC_NAME << "gone.hlp"
                                  << "ﾍﾙﾌﾟﾌｧｲﾙ %1 が見つかりません。";
  }

  void popupSaysWhatItCannotShow() {
    QFETCH(int, nIDControl);
    QFETCH(QString, strFile);
    QFETCH(QString, strExpected);
    m_pDir->Write("short.hlp", "[104] ｻｲｽﾞ\nだけ\n");
    const CString strPath = m_pDir->Path(strFile.toStdString());
    auto pDlg = Open();
    QVERIFY(pDlg);
    QVERIFY(WinHelpA(pDlg->GetDlgItem(nIDControl)->m_hWnd, (strPath + ">Popup1").c_str(), HELP_WM_HELP,
                     reinterpret_cast<DWORD_PTR>(kPairs)));
    QTRY_VERIFY(Popup());
    if (strExpected.contains("%1")) strExpected = strExpected.arg(QString::fromStdString(strPath));
    QCOMPARE(PopupText("KorvaneHelpPopupText"), strExpected);
    QCOMPARE(PopupText("KorvaneHelpPopupTitle"), QString("<none>"));
    QVERIFY2(!QApplication::activeModalWidget(), "the viewer's message blocks nothing");
  }

  void aNewRequestReplacesThePopupAndAKeyEndsIt() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    WinHelpA(pDlg->GetDlgItem(IDC_NAME)->m_hWnd, PopupHelp().c_str(), HELP_WM_HELP,
             reinterpret_cast<DWORD_PTR>(kPairs));
    QTRY_VERIFY(Popup());
    WinHelpA(pDlg->GetDlgItem(IDC_SIZE)->m_hWnd, PopupHelp().c_str(), HELP_WM_HELP,
             reinterpret_cast<DWORD_PTR>(kPairs));
    QTRY_COMPARE(PopupText("KorvaneHelpPopupTitle"), QString("ｻｲｽﾞ"));
    QCOMPARE(CountVisible("KorvaneHelpPopup"), 1);
    QCOMPARE(PopupText("KorvaneHelpPopupText"), QString("ｻｲｽﾞの説明"));
    QTest::keyClick(Popup(), Qt::Key_Escape);
    QTRY_VERIFY(!Popup());
    WinHelpA(pDlg->GetDlgItem(IDC_NAME)->m_hWnd, PopupHelp().c_str(), HELP_WM_HELP,
             reinterpret_cast<DWORD_PTR>(kPairs));
    QTRY_VERIFY(Popup());
    QCOMPARE(PopupText("KorvaneHelpPopupText"), QString("名前の説明\n二行目"));
    QTest::mouseClick(Popup(), Qt::LeftButton);
    QTRY_VERIFY(!Popup());
  }

  void helpTopicsListEveryTopicAndShowTheChosenOne() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    QVERIFY(WinHelpA(pDlg->m_hWnd, m_strHelpFile.c_str(), HELP_FINDER, 0));
    QWidget* pTopics = VisibleTopLevel<QWidget>("KorvaneHelpTopics");
    QVERIFY(pTopics);
    auto* pList = pTopics->findChild<QListWidget*>("KorvaneHelpTopicList");
    auto* pText = pTopics->findChild<QPlainTextEdit*>("KorvaneHelpTopicText");
    QVERIFY(pList && pText);
    QStringList titles;
    for (int i = 0; i < pList->count(); ++i) titles << pList->item(i)->text();
    QCOMPARE(titles, (QStringList{"概要", "名前", "ｻｲｽﾞ"}));
    QCOMPARE(pText->toPlainText(), QString("概要\n\n全体の説明"));
    pList->setCurrentRow(2);
    QCOMPARE(pText->toPlainText(), QString("ｻｲｽﾞ\n\nｻｲｽﾞの説明"));

    // Asked again after the file changed: the same window, with what the file holds now.
    m_pDir->Write("test.hlp", "[7] 新しい\n本文\n");
    QVERIFY(WinHelpA(pDlg->m_hWnd, m_strHelpFile.c_str(), HELP_FINDER, 0));
    QCOMPARE(CountVisible("KorvaneHelpTopics"), 1);
    QCOMPARE(pList->count(), 1);
    QCOMPARE(pText->toPlainText(), QString("新しい\n\n本文"));
    QTest::keyClick(pList, Qt::Key_Escape);
    QTRY_VERIFY(!VisibleTopLevel<QWidget>("KorvaneHelpTopics"));
  }

  void helpTopicsWithoutAFileSayWhyInAMessageOfTheirOwn() {
    const CString strMissing = m_pDir->Path("gone.hlp");
    QVERIFY(WinHelpA(nullptr, strMissing.c_str(), HELP_FINDER, 0));
    auto* pBox = VisibleTopLevel<QMessageBox>("KorvaneHelpMessage");
    QVERIFY(pBox);
    QCOMPARE(pBox->text(), QString::fromStdString("ﾍﾙﾌﾟﾌｧｲﾙ " + strMissing + " が見つかりません。"));
    QVERIFY2(!QApplication::activeModalWidget(), "the program goes on while the message is up");
    QVERIFY(!VisibleTopLevel<QWidget>("KorvaneHelpTopics"));
  }

  void onHelpFinderOpensTheApplicationsHelpFile() {
    const LPCTSTR pszPrevious = m_app.m_pszHelpFilePath;
    m_app.m_pszHelpFilePath = m_strHelpFile.c_str();
    m_app.OnHelpFinder();
    m_app.m_pszHelpFilePath = pszPrevious;
    QWidget* pTopics = VisibleTopLevel<QWidget>("KorvaneHelpTopics");
    QVERIFY(pTopics);
    QVERIFY(pTopics->windowTitle().contains(QString::fromStdString(m_strHelpFile)));
    QCOMPARE(pTopics->findChild<QListWidget*>("KorvaneHelpTopicList")->count(), 3);
  }

  void unknownCommandsAreRefused() {
    QVERIFY(!WinHelpA(nullptr, m_strHelpFile.c_str(), 0x0001, 0));
    QVERIFY(!Popup());
  }

  void shiftF1EntersContextHelpAndAClickAsksForTheControl() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    QTest::keyClick(WidgetOf(*pDlg, IDC_NAME), Qt::Key_F1);
    QVERIFY2(!QWhatsThis::inWhatsThisMode(), "F1 alone opens no help");
    QTest::keyClick(WidgetOf(*pDlg, IDC_NAME), Qt::Key_F1, Qt::ShiftModifier);
    QVERIFY(QWhatsThis::inWhatsThisMode());
    QVERIFY(pDlg->m_requests.empty());
    QTest::mouseClick(WidgetOf(*pDlg, IDC_SIZE), Qt::LeftButton);
    QCOMPARE(pDlg->m_requests.size(), std::size_t{1});
    QCOMPARE(pDlg->m_requests[0].iCtrlId, IDC_SIZE);
    QCOMPARE(pDlg->m_requests[0].hItemHandle, static_cast<HANDLE>(pDlg->GetDlgItem(IDC_SIZE)->m_hWnd));
    QTRY_VERIFY2(!QWhatsThis::inWhatsThisMode(), "one click, one request");
  }
};

QTEST_MAIN(WinHelpTest)
#include "WinHelpTest.moc"
