#include <climits>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "platform/files/CFileException.h"
#include "platform/messages/AfxMessageBox.h"
#include "platform/messages/CMessageSink.h"
#include "platform/window/AcceleratorTable.h"
#include "platform/window/CDialog.h"
#include "platform/window/CFileChooser.h"
#include "platform/window/CFileDialog.h"
#include "platform/window/CWinApp.h"
#include "platform/window/DataExchange.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/WindowStyles.h"
#include "platform/window/qt/QtMessageSink.h"
#include "platform/window/qt/QtWindow.h"

namespace {

// The test's own resources.
constexpr UINT IDD_TEST = 900;
constexpr UINT IDD_OWNED = 910;
constexpr UINT IDD_MISSING = 999;
constexpr UINT IDR_TEST = 901;

constexpr int IDC_NAME = 1001;
constexpr int IDC_RADIO_A = 1002;
constexpr int IDC_RADIO_B = 1003;
constexpr int IDC_RADIO_C = 1004;
constexpr int IDC_GROUP2 = 1005;
constexpr int IDC_RADIO_D = 1006;
constexpr int IDC_RADIO_E = 1007;
constexpr int IDC_FLAG = 1008;
constexpr int IDC_LENGTH = 1010;
constexpr int IDC_LENGTH_SPIN = 1011;
constexpr int IDC_SIZE = 1012;
constexpr int IDC_SIZE_SPIN = 1013;
constexpr int IDC_LIST = 1014;
constexpr int IDC_GO = 1015;
constexpr int IDC_BAR = 1016;
constexpr int IDC_STOP = 1101;

constexpr UINT ID_RUN = 2001;
constexpr UINT ID_TOPICS = 2002;  // bound by the application only
constexpr UINT ID_UNBOUND = 2999;

constexpr UINT kParseIntID = 61700;  // the string table's "integer required"

constexpr DialogControl kTestControls[] = {
    {IDC_STATIC, ControlKind::Static, "名前(&N):", 5, 7, 40, 10, SS_LEFT | WS_GROUP},
    {IDC_NAME, ControlKind::Edit, "", 50, 5, 80, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {IDC_STATIC, ControlKind::Button, "種類", 5, 20, 58, 55, BS_GROUPBOX | WS_GROUP},
    {IDC_RADIO_A, ControlKind::Button, "&Alpha", 10, 30, 50, 10, BS_AUTORADIOBUTTON | WS_TABSTOP},
    {IDC_RADIO_B, ControlKind::Button, "&Beta", 10, 42, 50, 10, BS_AUTORADIOBUTTON | WS_TABSTOP},
    {IDC_RADIO_C, ControlKind::Button, "&Cee", 10, 54, 50, 10, BS_AUTORADIOBUTTON | WS_TABSTOP},
    {IDC_GROUP2, ControlKind::Button, "二番", 65, 20, 60, 55, BS_GROUPBOX | WS_GROUP},
    {IDC_RADIO_D, ControlKind::Button, "&Delta", 70, 30, 50, 10, BS_AUTORADIOBUTTON | WS_TABSTOP},
    {IDC_RADIO_E, ControlKind::Button, "&Echo", 70, 42, 50, 10, BS_AUTORADIOBUTTON | WS_TABSTOP},
    {IDC_FLAG, ControlKind::Button, "&Flag", 5, 80, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP},
    {IDC_STATIC, ControlKind::Static, "長さ(&L):", 5, 97, 40, 10, SS_LEFT | WS_GROUP},
    {IDC_LENGTH, ControlKind::Edit, "", 50, 95, 40, 12, WS_BORDER | WS_TABSTOP},
    {IDC_LENGTH_SPIN, ControlKind::UpDown, "", 85, 95, 9, 10,
     UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS},
    {IDC_SIZE, ControlKind::Edit, "", 50, 110, 60, 12, WS_BORDER | WS_TABSTOP},
    {IDC_SIZE_SPIN, ControlKind::UpDown, "", 105, 110, 9, 10, UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS},
    {IDC_LIST, ControlKind::ComboBox, "", 5, 125, 100, 60, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
    {IDC_GO, ControlKind::Button, "&Go", 110, 125, 30, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_BAR, ControlKind::ProgressBar, "", 5, 145, 100, 8, 0, WS_EX_CLIENTEDGE},
};

constexpr DialogTemplate kTestDialog = {IDD_TEST,
                                        "テスト",
                                        0,
                                        0,
                                        150,
                                        160,
                                        WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT,
                                        WS_EX_CONTEXTHELP,
                                        "ＭＳ Ｐゴシック",
                                        9,
                                        IDR_TEST,
                                        kTestControls};

constexpr DialogControl kOwnedControls[] = {
    {IDC_STATIC, ControlKind::Static, "状態", 5, 5, 60, 10, SS_LEFT | WS_GROUP},
    {IDC_STOP, ControlKind::Button, "&Stop", 20, 20, 40, 14, BS_PUSHBUTTON | WS_TABSTOP},
};

constexpr DialogTemplate kOwnedDialog = {IDD_OWNED,
                                         "子",
                                         10,
                                         20,
                                         80,
                                         40,
                                         WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                         0,
                                         "ＭＳ Ｐゴシック",
                                         9,
                                         0,
                                         kOwnedControls};

constexpr UINT IDD_PLAIN = 920;
constexpr int IDC_PLAIN_EDIT = 1201;
constexpr DialogControl kPlainControls[] = {
    {IDC_PLAIN_EDIT, ControlKind::Edit, "", 50, 5, 80, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
};
constexpr DialogTemplate kPlainDialog = {
    IDD_PLAIN, "素",          0, 0, 150,           30, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT,
    0,         "DejaVu Sans", 9, 0, kPlainControls};

constexpr MenuItem kFileItems[] = {{"実行(&R)\tCtrl+R", ID_RUN}, {}, {"閉じる(&X)", IDCANCEL}};
constexpr MenuItem kHelpItems[] = {{"目次(&T)", ID_TOPICS}};
constexpr MenuPopup kPopups[] = {{"ﾌｧｲﾙ(&F)", kFileItems}, {"ﾍﾙﾌﾟ(&H)", kHelpItems}};
constexpr MenuTemplate kMenu = {IDR_TEST, kPopups};

constexpr AcceleratorEntry kAccelEntries[] = {{FVIRTKEY | FCONTROL | FNOINVERT, 'R', ID_RUN}};
constexpr AcceleratorTable kAccel = {IDR_TEST, kAccelEntries};

const char* const kTinyXpm[] = {"2 2 2 1", "a c #000000", "b c #FFFFFF", "ab", "ba"};
constexpr IconImage kIconImages[] = {{kTinyXpm}};
constexpr IconResource kIcon = {IDR_TEST, kIconImages};

constexpr const DialogTemplate* kDialogs[] = {&kTestDialog, &kOwnedDialog, &kPlainDialog};
constexpr const MenuTemplate* kMenus[] = {&kMenu};
constexpr const AcceleratorTable* kAccels[] = {&kAccel};
constexpr const IconResource* kIcons[] = {&kIcon};
constexpr StringResource kStrings[] = {{AFX_IDS_APP_TITLE, "Korvane"}};
constexpr ResourceModule kModule = {kDialogs, kMenus, kAccels, kIcons, kStrings};

QString Q(const CString& str) { return QString::fromUtf8(str.c_str()); }

// Pixels per four horizontal dialog units. ＭＳ Ｐゴシック's digits are 6/7 of its base unit, and a
// digit keeps that many dialog units in the font that stands in; a face of unknown metrics has the
// average width of its alphabet, rounded as the dialog units always were.
double BaseUnitX(const QFont& font, bool bKnownFace) {
  if (bKnownFace) return QFontMetricsF(font).horizontalAdvance(QChar(u'0')) * 7 / 6;
  return (QFontMetrics(font).horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
}

int PixelsX(const QFont& font, int nUnits, bool bKnownFace = true) {
  return int(std::lround(nUnits * BaseUnitX(font, bKnownFace) / 4));
}

struct KeySeen {
  UINT message;
  WPARAM wParam;
  int nControlID;
  bool bControlDown;
};

// Records what reaches it, in order, as "WHAT:id:details".
class CTestDlg : public CDialog {
 public:
  explicit CTestDlg(UINT nIDTemplate = IDD_TEST, CWnd* pParent = nullptr) : CDialog(nIDTemplate, pParent) {}

  BOOL PreTranslateMessage(MSG* pMsg) override {
    CWnd* pWnd = CWnd::FromHandle(pMsg->hwnd);
    m_keys.push_back({pMsg->message, pMsg->wParam, pWnd ? pWnd->GetDlgCtrlID() : 0, GetKeyState(VK_CONTROL) < 0});
    if (m_bSwallowKeys) return TRUE;
    if (TranslateAccelerator(m_hWnd, m_hAccel, pMsg)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
  }

  QStringList m_log;
  std::vector<KeySeen> m_keys;
  BOOL m_bSwallowKeys = FALSE;
  BOOL m_bRecordEnds = TRUE;  // OnOK and OnCancel only log
  LRESULT m_lDeltaAnswer = 0;
  int m_nThrow = 0;  // 1: a standard exception, 2: a file exception
  HACCEL m_hAccel = LoadAccelerators(IDR_TEST);

  BOOL m_bDisableNameAtInit = FALSE;
  CString m_strName = "old";
  BOOL m_bFlag = FALSE;
  int m_nLength = 5;
  int m_nSize = 7;

 protected:
  void DoDataExchange(CDataExchange* pDX) override {
    if (!GetDlgItem(IDC_NAME)) return;  // a template without the fields
    DDX_Text(pDX, IDC_NAME, m_strName);
    DDX_Check(pDX, IDC_FLAG, m_bFlag);
    DDX_Text(pDX, IDC_LENGTH, m_nLength);
    DDV_MinMaxInt(pDX, m_nLength, 1, 99);
    DDX_Text(pDX, IDC_SIZE, m_nSize);
  }

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (m_bDisableNameAtInit) GetDlgItem(IDC_NAME)->EnableWindow(FALSE);
    return TRUE;
  }

  void OnOK() override {
    if (!m_bRecordEnds) return CDialog::OnOK();
    m_log << "OK";
  }
  void OnCancel() override {
    if (!m_bRecordEnds) return CDialog::OnCancel();
    m_log << "CANCEL";
  }

  void LogChange(int nID) {
    CString strText;
    GetDlgItem(nID)->GetWindowText(strText);
    m_log << QString("EN_CHANGE:%1:%2").arg(nID).arg(Q(strText));
  }
  void OnChangeName() { LogChange(IDC_NAME); }
  void OnChangeLength() { LogChange(IDC_LENGTH); }

  void LogClick(int nID) {
    m_log << QString("BN_CLICKED:%1:%2").arg(nID).arg(GetDlgItem(nID)->SendMessage(BM_GETCHECK));
  }
  void OnClickedA() { LogClick(IDC_RADIO_A); }
  void OnClickedB() { LogClick(IDC_RADIO_B); }
  void OnClickedC() { LogClick(IDC_RADIO_C); }
  void OnClickedD() { LogClick(IDC_RADIO_D); }
  void OnClickedE() { LogClick(IDC_RADIO_E); }
  void OnClickedFlag() { LogClick(IDC_FLAG); }

  void OnGo() {
    if (m_nThrow == 1) throw std::runtime_error("boom");
    if (m_nThrow == 2) throw CFileException(CFileException::diskFull, 28, "full.dat");
    m_log << "GO";
  }
  void OnRun() { m_log << "RUN"; }
  void OnStop() { m_log << "STOP"; }

  void OnDeltapos(NMHDR* pNMHDR, LRESULT* pResult) {
    const auto* pUpDown = reinterpret_cast<NMUPDOWN*>(pNMHDR);
    CString strBuddy;
    GetDlgItem(pUpDown->hdr.idFrom == IDC_LENGTH_SPIN ? IDC_LENGTH : IDC_SIZE)->GetWindowText(strBuddy);
    m_log << QString("UDN_DELTAPOS:%1:%2:%3:%4")
                 .arg(pUpDown->hdr.idFrom)
                 .arg(pUpDown->iPos)
                 .arg(pUpDown->iDelta)
                 .arg(Q(strBuddy));
    *pResult = m_lDeltaAnswer;
  }

  BOOL OnHelpInfo(HELPINFO* pHelpInfo) {
    CWnd* pControl = GetDlgItem(pHelpInfo->iCtrlId);
    m_log << QString("HELP:%1:%2").arg(pHelpInfo->iCtrlId).arg(pControl && pControl->m_hWnd == pHelpInfo->hItemHandle);
    return TRUE;
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
  ON_EN_CHANGE(IDC_NAME, &CTestDlg::OnChangeName)
  ON_EN_CHANGE(IDC_LENGTH, &CTestDlg::OnChangeLength)
  ON_BN_CLICKED(IDC_RADIO_A, &CTestDlg::OnClickedA)
  ON_BN_CLICKED(IDC_RADIO_B, &CTestDlg::OnClickedB)
  ON_BN_CLICKED(IDC_RADIO_C, &CTestDlg::OnClickedC)
  ON_BN_CLICKED(IDC_RADIO_D, &CTestDlg::OnClickedD)
  ON_BN_CLICKED(IDC_RADIO_E, &CTestDlg::OnClickedE)
  ON_BN_CLICKED(IDC_FLAG, &CTestDlg::OnClickedFlag)
  ON_BN_CLICKED(IDC_GO, &CTestDlg::OnGo)
  ON_BN_CLICKED(IDC_STOP, &CTestDlg::OnStop)
  ON_COMMAND(ID_RUN, &CTestDlg::OnRun)
  ON_NOTIFY(UDN_DELTAPOS, IDC_LENGTH_SPIN, &CTestDlg::OnDeltapos)
  ON_NOTIFY(UDN_DELTAPOS, IDC_SIZE_SPIN, &CTestDlg::OnDeltapos)
  ON_WM_HELPINFO()
END_MESSAGE_MAP()

class CTestApp : public CWinApp {
 public:
  QStringList m_log;

 protected:
  void OnTopics() { m_log << "TOPICS"; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
  ON_COMMAND(ID_TOPICS, &CTestApp::OnTopics)
END_MESSAGE_MAP()

struct ShownBox {
  UINT nIDPrompt;
  UINT nType;
  QString strText;
  int nFocusID;  // the control that had the focus when the box came up
};

class ScriptedSink : public CMessageSink {
 public:
  int Show(UINT nIDPrompt, UINT nType, const CString& strText) override {
    CWnd* pFocus = CWnd::GetFocus();
    m_shown.push_back({nIDPrompt, nType, Q(strText), pFocus ? pFocus->GetDlgCtrlID() : 0});
    return IDOK;
  }
  std::vector<ShownBox> m_shown;
};

class ScriptedChooser : public CFileChooser {
 public:
  INT_PTR Choose(const CFileDialog& request, CString& rPathName) override {
    m_bOpen = request.IsOpenDialog();
    m_strInitial = request.GetInitialFileName();
    m_dwFlags = request.GetFlags();
    m_pParent = request.GetParentWnd();
    if (m_nAnswer == IDOK) rPathName = m_strAnswer;
    return m_nAnswer;
  }
  INT_PTR m_nAnswer = IDOK;
  CString m_strAnswer;
  BOOL m_bOpen = FALSE;
  CString m_strInitial;
  DWORD m_dwFlags = 0;
  CWnd* m_pParent = nullptr;
};

QWidget* WidgetOf(CWnd& dlg, int nID) { return AfxWidgetOf(dlg.GetDlgItem(nID)->m_hWnd); }
QWidget* TopOf(CWnd& dlg) { return AfxWidgetOf(dlg.m_hWnd); }

CString TextOf(CWnd& dlg, int nID) {
  CString strText;
  dlg.GetDlgItem(nID)->GetWindowText(strText);
  return strText;
}

QToolButton* ArrowOf(CWnd& dlg, int nSpinID, bool bUp) {
  for (QToolButton* pButton : WidgetOf(dlg, nSpinID)->findChildren<QToolButton*>()) {
    if (pButton->arrowType() == (bUp ? Qt::UpArrow : Qt::DownArrow)) return pButton;
  }
  return nullptr;
}

// A check box or radio button takes clicks on its box and its text, not on the empty rest.
void ClickIndicator(QWidget* pButton) {
  QTest::mouseClick(pButton, Qt::LeftButton, {}, QPoint(4, pButton->height() / 2));
}

QAction* MenuAction(CWnd& dlg, const QString& strText) {
  for (QAction* pAction : TopOf(dlg)->findChildren<QAction*>()) {
    if (pAction->text() == strText) return pAction;
  }
  return nullptr;
}

// Runs fnStep inside the next event loop, as soon as a modal box of Qt's is up.
void WhenMessageBoxUp(std::function<void(QMessageBox*)> fnStep) {
  auto* pTimer = new QTimer;
  QObject::connect(pTimer, &QTimer::timeout, pTimer, [pTimer, fnStep] {
    auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!pBox || !pBox->isVisible()) return;
    pTimer->stop();
    pTimer->deleteLater();
    fnStep(pBox);
  });
  pTimer->start(10);
}

}  // namespace

class WindowLayerTest : public QObject {
  Q_OBJECT

 private:
  // A shown, active test dialog.
  std::unique_ptr<CTestDlg> Open(UINT nIDTemplate = IDD_TEST) {
    auto pDlg = std::make_unique<CTestDlg>(nIDTemplate);
    if (!pDlg->Create(nIDTemplate)) return nullptr;
    if (!QTest::qWaitForWindowActive(TopOf(*pDlg))) return nullptr;
    pDlg->m_log.clear();
    pDlg->m_keys.clear();
    return pDlg;
  }

  CTestApp m_app;
  ScriptedSink m_sink;
  CMessageSink* m_pPreviousSink = nullptr;

 private slots:
  void initTestCase() { AfxSetResourceModule(&kModule); }

  void init() {
    m_sink.m_shown.clear();
    m_app.m_log.clear();
    m_pPreviousSink = AfxSetMessageSink(&m_sink);
  }

  void cleanup() {
    AfxSetMessageSink(m_pPreviousSink);
    QCoreApplication::processEvents();
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
      QVERIFY2(!pWidget->isVisible(), "every window a test opens is gone when it ends");
    }
  }

  void dialogUnitsUseTheFontsBaseUnits_data() {
    QTest::addColumn<uint>("nTemplate");
    QTest::addColumn<int>("nID");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QSize>("clientUnits");
    QTest::newRow("edit") << IDD_TEST << IDC_NAME << QRect(50, 5, 80, 12) << QSize(150, 160);
    QTest::newRow("radio") << IDD_TEST << IDC_RADIO_B << QRect(10, 42, 50, 10) << QSize(150, 160);
    QTest::newRow("push button") << IDD_TEST << IDC_GO << QRect(110, 125, 30, 14) << QSize(150, 160);
    QTest::newRow("progress bar") << IDD_TEST << IDC_BAR << QRect(5, 145, 100, 8) << QSize(150, 160);
    QTest::newRow("a face of unknown metrics") << IDD_PLAIN << IDC_PLAIN_EDIT << QRect(50, 5, 80, 12) << QSize(150, 30);
  }
  void dialogUnitsUseTheFontsBaseUnits() {
    QFETCH(uint, nTemplate);
    QFETCH(int, nID);
    QFETCH(QRect, units);
    QFETCH(QSize, clientUnits);
    auto pDlg = Open(nTemplate);
    QVERIFY(pDlg);
    QWidget* pControl = WidgetOf(*pDlg, nID);
    const bool bKnownFace = nTemplate == IDD_TEST;
    if (bKnownFace) QCOMPARE(QFontInfo(pControl->font()).family(), QString("IPAPGothic"));
    QCOMPARE(QFontInfo(pControl->font()).pixelSize(), 12);
    const QFont font = pControl->font();
    const int nBaseY = QFontMetrics(font).height();
    auto x = [&](int n) { return PixelsX(font, n, bKnownFace); };
    auto y = [&](int n) { return int(std::lround(n * nBaseY / 8.0)); };
    QVERIFY2(pControl->geometry() == QRect(x(units.x()), y(units.y()), x(units.width()), y(units.height())),
             "a control's place is its dialog units times the base units, /4 across and /8 down");
    QVERIFY2(pControl->parentWidget()->size() == QSize(x(clientUnits.width()), y(clientUnits.height())),
             "the client area is the template's size in dialog units");
  }

  void editTextChangeNotifiesAtOnce_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("SetWindowText") << "set" << QStringList{"EN_CHANGE:1001:abc"};
    QTest::newRow("the same text again") << "set twice" << QStringList{"EN_CHANGE:1001:abc", "EN_CHANGE:1001:abc"};
    QTest::newRow("typing") << "type" << QStringList{"EN_CHANGE:1001:a", "EN_CHANGE:1001:ab"};
    QTest::newRow("a loading exchange") << "load" << QStringList{"EN_CHANGE:1001:old", "EN_CHANGE:1010:5"};
  }
  void editTextChangeNotifiesAtOnce() {
    QFETCH(QString, how);
    QFETCH(QStringList, expected);
    auto pDlg = Open();
    QVERIFY(pDlg);
    CWnd* pName = pDlg->GetDlgItem(IDC_NAME);
    if (how == "set") pName->SetWindowText("abc");
    if (how == "set twice") {
      pName->SetWindowText("abc");
      pName->SetWindowText("abc");
    }
    if (how == "type") QTest::keyClicks(WidgetOf(*pDlg, IDC_NAME), "ab");
    if (how == "load") pDlg->UpdateData(FALSE);
    QVERIFY2(pDlg->m_log == expected,
             "writing an edit's text sends EN_CHANGE before the write returns, with the new text in place");
  }

  void autoButtonsChangeStateBeforeTheyNotify_data() {
    QTest::addColumn<QList<int>>("checkedFirst");
    QTest::addColumn<int>("nClick");
    QTest::addColumn<QList<int>>("checkedAfter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("another radio of the group")
        << QList<int>{IDC_RADIO_A, IDC_RADIO_D} << IDC_RADIO_B << QList<int>{IDC_RADIO_B, IDC_RADIO_D}
        << QStringList{"BN_CLICKED:1003:1"};
    QTest::newRow("the checked radio stays checked")
        << QList<int>{IDC_RADIO_A} << IDC_RADIO_A << QList<int>{IDC_RADIO_A} << QStringList{"BN_CLICKED:1002:1"};
    QTest::newRow("a radio of the next group")
        << QList<int>{IDC_RADIO_A, IDC_RADIO_D} << IDC_RADIO_E << QList<int>{IDC_RADIO_A, IDC_RADIO_E}
        << QStringList{"BN_CLICKED:1007:1"};
    QTest::newRow("BM_SETCHECK alone clears nothing, tells nothing")
        << QList<int>{IDC_RADIO_A, IDC_RADIO_B} << 0 << QList<int>{IDC_RADIO_A, IDC_RADIO_B} << QStringList{};
    QTest::newRow("check box on") << QList<int>{} << IDC_FLAG << QList<int>{IDC_FLAG}
                                  << QStringList{"BN_CLICKED:1008:1"};
    QTest::newRow("check box off") << QList<int>{IDC_FLAG} << IDC_FLAG << QList<int>{}
                                   << QStringList{"BN_CLICKED:1008:0"};
  }
  void autoButtonsChangeStateBeforeTheyNotify() {
    QFETCH(QList<int>, checkedFirst);
    QFETCH(int, nClick);
    QFETCH(QList<int>, checkedAfter);
    QFETCH(QStringList, expected);
    auto pDlg = Open();
    QVERIFY(pDlg);
    for (int nID : checkedFirst) pDlg->GetDlgItem(nID)->SendMessage(BM_SETCHECK, BST_CHECKED);
    if (nClick) ClickIndicator(WidgetOf(*pDlg, nClick));
    QVERIFY2(pDlg->m_log == expected, "an automatic button has its new state when BN_CLICKED arrives");
    for (int nID : {IDC_RADIO_A, IDC_RADIO_B, IDC_RADIO_C, IDC_RADIO_D, IDC_RADIO_E, IDC_FLAG}) {
      const LRESULT lExpected = checkedAfter.contains(nID) ? BST_CHECKED : BST_UNCHECKED;
      QVERIFY2(
          pDlg->GetDlgItem(nID)->SendMessage(BM_GETCHECK) == lExpected,
          qPrintable(QString("control %1: a click checks its radio and clears the others of its WS_GROUP group only")
                         .arg(nID)));
    }
  }

  void upDownProposesBeforeItMoves_data() {
    QTest::addColumn<int>("nSpin");
    QTest::addColumn<qlonglong>("lRange");  // -1: the control's own default
    QTest::addColumn<QString>("buddyBefore");
    QTest::addColumn<QString>("how");  // "up", "down" (arrows), "key up" (Up in the buddy)
    QTest::addColumn<int>("nAnswer");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("buddyAfter");
    QTest::newRow("default range: up proposes -1") << IDC_SIZE_SPIN << -1LL << "5"
                                                   << "up" << 0 << QStringList{"UDN_DELTAPOS:1013:0:-1:5"} << "5";
    QTest::newRow("default range: down proposes +1") << IDC_SIZE_SPIN << -1LL << "5"
                                                     << "down" << 0 << QStringList{"UDN_DELTAPOS:1013:0:1:5"} << "5";
    QTest::newRow("default range: Up key in the buddy")
        << IDC_SIZE_SPIN << -1LL << "5"
        << "key up" << 0 << QStringList{"UDN_DELTAPOS:1013:0:-1:5"} << "5";
    QTest::newRow("buddy int: plain digits, after the proposal")
        << IDC_LENGTH_SPIN << qlonglong(MAKELPARAM(0x7FFF, 0)) << "1234"
        << "up" << 0 << QStringList{"UDN_DELTAPOS:1011:1234:1:1234", "EN_CHANGE:1010:1235"} << "1235";
    QTest::newRow("buddy int: Up key in the buddy")
        << IDC_LENGTH_SPIN << qlonglong(MAKELPARAM(0x7FFF, 0)) << "8"
        << "key up" << 0 << QStringList{"UDN_DELTAPOS:1011:8:1:8", "EN_CHANGE:1010:9"} << "9";
    QTest::newRow("low word is the upper bound: at the top it is told, it does not move")
        << IDC_LENGTH_SPIN << qlonglong(MAKELPARAM(99, 1)) << "99"
        << "up" << 0 << QStringList{"UDN_DELTAPOS:1011:99:1:99"} << "99";
    QTest::newRow("a range upside down: up proposes -1")
        << IDC_LENGTH_SPIN << qlonglong(MAKELPARAM(1, 99)) << "50"
        << "up" << 0 << QStringList{"UDN_DELTAPOS:1011:50:-1:50", "EN_CHANGE:1010:49"} << "49";
    QTest::newRow("a non-zero answer keeps the position")
        << IDC_LENGTH_SPIN << qlonglong(MAKELPARAM(0x7FFF, 0)) << "7"
        << "down" << 1 << QStringList{"UDN_DELTAPOS:1011:7:-1:7"} << "7";
  }
  void upDownProposesBeforeItMoves() {
    QFETCH(int, nSpin);
    QFETCH(qlonglong, lRange);
    QFETCH(QString, buddyBefore);
    QFETCH(QString, how);
    QFETCH(int, nAnswer);
    QFETCH(QStringList, expected);
    QFETCH(QString, buddyAfter);
    auto pDlg = Open();
    QVERIFY(pDlg);
    const int nBuddy = nSpin == IDC_SIZE_SPIN ? IDC_SIZE : IDC_LENGTH;
    if (lRange >= 0) pDlg->GetDlgItem(nSpin)->SendMessage(UDM_SETRANGE, 0, static_cast<LPARAM>(lRange));
    pDlg->GetDlgItem(nBuddy)->SetWindowText(buddyBefore.toStdString());
    pDlg->m_log.clear();
    pDlg->m_lDeltaAnswer = nAnswer;
    if (how == "key up") {
      pDlg->GetDlgItem(nBuddy)->SetFocus();
      QTest::keyClick(WidgetOf(*pDlg, nBuddy), Qt::Key_Up);
    } else {
      QTest::mouseClick(ArrowOf(*pDlg, nSpin, how == "up"), Qt::LeftButton);
    }
    QVERIFY2(pDlg->m_log == expected, qPrintable("UDN_DELTAPOS comes before the move, its delta signed by the range: " +
                                                 pDlg->m_log.join(", ")));
    QCOMPARE(Q(TextOf(*pDlg, nBuddy)), buddyAfter);
  }

  void upDownSitsInsideItsBuddysRightEdge() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    QWidget* pBuddy = WidgetOf(*pDlg, IDC_SIZE);
    QWidget* pSpin = WidgetOf(*pDlg, IDC_SIZE_SPIN);
    const int nFullWidth = pBuddy->width() + pSpin->width();
    QVERIFY2(nFullWidth == PixelsX(pBuddy->font(), 60) && pSpin->geometry().left() == pBuddy->geometry().right() + 1 &&
                 pSpin->height() == pBuddy->height(),
             "UDS_ALIGNRIGHT puts the up-down inside its buddy's right edge, as high as the buddy");
  }

  void comboFindsExactEntriesIgnoringCase_data() {
    QTest::addColumn<int>("nStart");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("nExpected");
    QTest::newRow("other case") << -1 << "BETA.DAT" << 1;
    QTest::newRow("full-width letters, other case") << -1 << "ｆｕｌｌ" << 2;
    QTest::newRow("a prefix is no match") << -1 << "bet" << int(CB_ERR);
    QTest::newRow("a longer text is no match") << -1 << "beta.dat2" << int(CB_ERR);
    QTest::newRow("searching on from an index wraps to the top") << 1 << "alpha" << 0;
    QTest::newRow("searching from the found entry finds it last") << 1 << "beta.dat" << 1;
  }
  void comboFindsExactEntriesIgnoringCase() {
    QFETCH(int, nStart);
    QFETCH(QString, text);
    QFETCH(int, nExpected);
    auto pDlg = Open();
    QVERIFY(pDlg);
    CWnd* pList = pDlg->GetDlgItem(IDC_LIST);
    for (const char* pszItem : {"alpha", "Beta.dat", "ＦＵＬＬ"}) {
      pList->SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(pszItem));
    }
    const QByteArray utf8 = text.toUtf8();
    QVERIFY2(pList->SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(nStart),
                                reinterpret_cast<LPARAM>(utf8.constData())) == nExpected,
             "CB_FINDSTRINGEXACT: the whole text, letter case ignored, from the entry after the start, wrapping");
  }

  void comboListMessagesLeaveTheEditText() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    CWnd* pList = pDlg->GetDlgItem(IDC_LIST);
    pList->SetWindowText("typed.bin");
    auto insert = [&](int nAt, const char* pszText) {
      return pList->SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(nAt), reinterpret_cast<LPARAM>(pszText));
    };
    QCOMPARE(insert(0, "b"), LRESULT(0));
    QCOMPARE(insert(0, "a"), LRESULT(0));
    QCOMPARE(insert(-1, "c"), LRESULT(2));
    QVERIFY2(insert(4, "x") == CB_ERR, "an index beyond the count is refused");
    QCOMPARE(pList->SendMessage(CB_GETCOUNT), LRESULT(3));
    QVERIFY2(pList->SendMessage(CB_DELETESTRING, 1) == 2, "CB_DELETESTRING answers the count left");
    QVERIFY2(pList->SendMessage(CB_DELETESTRING, 2) == CB_ERR, "deleting beyond the end is refused");
    char szItem[8] = {};
    QCOMPARE(pList->SendMessage(CB_GETLBTEXTLEN, 1), LRESULT(1));
    pList->SendMessage(CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(szItem));
    QCOMPARE(QString(szItem), QString("c"));
    QVERIFY2(TextOf(*pDlg, IDC_LIST) == "typed.bin", "list messages never touch the edit text of the box");
  }

  void savingExchangeRefusesInOrder_data() {
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("bSaved");
    QTest::addColumn<uint>("nBoxID");      // 0 with a text: the range refusal
    QTest::addColumn<QString>("boxText");  // empty: no box
    QTest::addColumn<int>("nFocusID");
    QTest::addColumn<int>("nLength");
    QTest::addColumn<int>("nSize");
    const QString integer = "整数を入力してください｡";
    const QString range = "1 から 99 までの整数を入力してください｡";
    QTest::newRow("blanks and signs pass") << " +12 "
                                           << "-2147483648" << true << 0u << "" << 0 << 12 << INT_MIN;
    QTest::newRow("leading zeros pass") << "07"
                                        << "000000000000042" << true << 0u << "" << 0 << 7 << 42;
    QTest::newRow("no integer: member kept") << "abc"
                                             << "3" << false << kParseIntID << integer << IDC_LENGTH << 5 << 7;
    QTest::newRow("empty text is no integer") << ""
                                              << "3" << false << kParseIntID << integer << IDC_LENGTH << 5 << 7;
    QTest::newRow("out of range: member holds it") << "100"
                                                   << "3" << false << 0u << range << IDC_LENGTH << 100 << 7;
    QTest::newRow("the first refusal only") << "0"
                                            << "abc" << false << 0u << range << IDC_LENGTH << 0 << 7;
    QTest::newRow("beyond 32 bits") << "5"
                                    << "2147483648" << false << kParseIntID << integer << IDC_SIZE << 5 << 7;
    QTest::newRow("far beyond 32 bits") << "5"
                                        << "99999999999999999999" << false << kParseIntID << integer << IDC_SIZE << 5
                                        << 7;
    QTest::newRow("a blank between digits") << "5"
                                            << "1 2" << false << kParseIntID << integer << IDC_SIZE << 5 << 7;
    QTest::newRow("a sign alone") << "5"
                                  << "-" << false << kParseIntID << integer << IDC_SIZE << 5 << 7;
    QTest::newRow("hexadecimal") << "5"
                                 << "0x10" << false << kParseIntID << integer << IDC_SIZE << 5 << 7;
  }
  void savingExchangeRefusesInOrder() {
    QFETCH(QString, length);
    QFETCH(QString, size);
    QFETCH(bool, bSaved);
    QFETCH(uint, nBoxID);
    QFETCH(QString, boxText);
    QFETCH(int, nFocusID);
    QFETCH(int, nLength);
    QFETCH(int, nSize);
    auto pDlg = Open();
    QVERIFY(pDlg);
    pDlg->GetDlgItem(IDC_GO)->SetFocus();
    pDlg->GetDlgItem(IDC_NAME)->SetWindowText("new");
    pDlg->GetDlgItem(IDC_LENGTH)->SetWindowText(length.toStdString());
    pDlg->GetDlgItem(IDC_SIZE)->SetWindowText(size.toStdString());
    QCOMPARE(bool(pDlg->UpdateData(TRUE)), bSaved);
    QVERIFY2(pDlg->m_strName == "new", "members of the steps before a refusal hold their new values");
    QVERIFY2(
        pDlg->m_nLength == nLength && pDlg->m_nSize == nSize,
        "a range refusal leaves the refused value in its member; an integer refusal and later steps change nothing");
    if (boxText.isEmpty()) {
      QVERIFY(m_sink.m_shown.empty());
      return;
    }
    QVERIFY2(m_sink.m_shown.size() == 1, "the exchange ends at its first refusal");
    const ShownBox& box = m_sink.m_shown.front();
    QCOMPARE(box.nIDPrompt, nBoxID);
    QCOMPARE(box.strText, boxText);
    QCOMPARE(box.nType, MB_OK | MB_ICONEXCLAMATION);
    QVERIFY2(box.nFocusID == nFocusID, "the refused field has the focus before its message comes up");
  }

  void loadingExchangeWritesPlainValues() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    pDlg->m_nSize = -5;
    pDlg->m_nLength = 1234567;
    pDlg->m_bFlag = 7;
    QVERIFY(pDlg->UpdateData(FALSE));
    QCOMPARE(Q(TextOf(*pDlg, IDC_SIZE)), QString("-5"));
    QVERIFY2(TextOf(*pDlg, IDC_LENGTH) == "1234567", "a load writes plain decimal, no grouping, no range check");
    QVERIFY2(pDlg->GetDlgItem(IDC_FLAG)->SendMessage(BM_GETCHECK) == BST_CHECKED, "any non-zero BOOL checks the box");
    QVERIFY(pDlg->UpdateData(TRUE) == FALSE);  // 1234567 is out of 1..99
    m_sink.m_shown.clear();
    pDlg->GetDlgItem(IDC_LENGTH)->SetWindowText("9");
    QVERIFY(pDlg->UpdateData(TRUE));
    QVERIFY2(pDlg->m_bFlag == 1, "a save stores 1 for a checked box");
  }

  void keyMessagesPassTheDialogsFilter_data() {
    QTest::addColumn<int>("nTarget");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<uint>("message");
    QTest::addColumn<qulonglong>("wParam");
    QTest::newRow("Esc in an edit") << IDC_NAME << int(Qt::Key_Escape) << 0 << WM_KEYDOWN << qulonglong(VK_ESCAPE);
    QTest::newRow("Enter in a combo box")
        << IDC_LIST << int(Qt::Key_Return) << 0 << WM_KEYDOWN << qulonglong(VK_RETURN);
    QTest::newRow("Ctrl+G on a radio button")
        << IDC_RADIO_A << int(Qt::Key_G) << int(Qt::ControlModifier) << WM_KEYDOWN << qulonglong('G');
    QTest::newRow("F1 in an edit") << IDC_SIZE << int(Qt::Key_F1) << 0 << WM_KEYDOWN << qulonglong(VK_F1);
    QTest::newRow("Alt+Z on a check box")
        << IDC_FLAG << int(Qt::Key_Z) << int(Qt::AltModifier) << WM_SYSKEYDOWN << qulonglong('Z');
  }
  void keyMessagesPassTheDialogsFilter() {
    QFETCH(int, nTarget);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(uint, message);
    QFETCH(qulonglong, wParam);
    auto pDlg = Open();
    QVERIFY(pDlg);
    pDlg->m_bSwallowKeys = TRUE;
    pDlg->GetDlgItem(nTarget)->SetFocus();
    QTest::keyClick(WidgetOf(*pDlg, nTarget), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    std::erase_if(pDlg->m_keys, [](const KeySeen& seen) {
      return seen.wParam == VK_SHIFT || seen.wParam == VK_CONTROL || seen.wParam == VK_MENU;
    });
    QVERIFY2(pDlg->m_keys.size() == 1, "each key press of a control reaches the dialog's PreTranslateMessage once");
    const KeySeen& seen = pDlg->m_keys.front();
    QCOMPARE(seen.message, message);
    QCOMPARE(qulonglong(seen.wParam), wParam);
    QVERIFY2(seen.nControlID == nTarget, "the message names the control the key was for");
    QCOMPARE(seen.bControlDown, bool(modifiers & Qt::ControlModifier));
  }

  void filterRunsBeforeTheControl() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    pDlg->GetDlgItem(IDC_NAME)->SetWindowText("");
    pDlg->GetDlgItem(IDC_NAME)->SetFocus();
    pDlg->m_bSwallowKeys = TRUE;
    QTest::keyClicks(WidgetOf(*pDlg, IDC_NAME), "ab");
    QVERIFY2(TextOf(*pDlg, IDC_NAME).empty(), "a key the filter takes never reaches the control");
    pDlg->m_bSwallowKeys = FALSE;
    QTest::keyClicks(WidgetOf(*pDlg, IDC_NAME), "ab");
    QCOMPARE(Q(TextOf(*pDlg, IDC_NAME)), QString("ab"));
    pDlg->m_keys.clear();
    QTest::keyClick(WidgetOf(*pDlg, IDC_NAME), Qt::Key_F5);  // the edit leaves it to its parents
    QVERIFY2(pDlg->m_keys.size() == 1, "a key the filter passes on is not filtered again on its way up");
  }

  void dialogKeys_data() {
    QTest::addColumn<int>("nFocus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("nFocusAfter");
    QTest::newRow("Enter in an edit: IDOK") << IDC_NAME << int(Qt::Key_Return) << 0 << QStringList{"OK"} << IDC_NAME;
    QTest::newRow("Enter on a push button clicks it")
        << IDC_GO << int(Qt::Key_Return) << 0 << QStringList{"GO"} << IDC_GO;
    QTest::newRow("Esc: IDCANCEL") << IDC_LIST << int(Qt::Key_Escape) << 0 << QStringList{"CANCEL"} << IDC_LIST;
    QTest::newRow("Ctrl+R: the accelerator's command")
        << IDC_RADIO_B << int(Qt::Key_R) << int(Qt::ControlModifier) << QStringList{"RUN"} << IDC_RADIO_B;
    QTest::newRow("Ctrl+Shift+R is no accelerator")
        << IDC_NAME << int(Qt::Key_R) << int(Qt::ControlModifier | Qt::ShiftModifier) << QStringList{} << IDC_NAME;
    QTest::newRow("a label's access key: the next control")
        << IDC_GO << int(Qt::Key_L) << int(Qt::AltModifier) << QStringList{} << IDC_LENGTH;
    QTest::newRow("a radio's access key checks it")
        << IDC_NAME << int(Qt::Key_B) << int(Qt::AltModifier) << QStringList{"BN_CLICKED:1003:1"} << IDC_RADIO_B;
    QTest::newRow("a push button's access key clicks it")
        << IDC_NAME << int(Qt::Key_G) << int(Qt::AltModifier) << QStringList{"GO"} << IDC_NAME;
    QTest::newRow("on a button a plain letter is an access key")
        << IDC_RADIO_A << int(Qt::Key_F) << 0 << QStringList{"BN_CLICKED:1008:1"} << IDC_FLAG;
    QTest::newRow("in an edit a plain letter is typed") << IDC_SIZE << int(Qt::Key_F) << 0 << QStringList{} << IDC_SIZE;
    QTest::newRow("Down checks the next radio of the group")
        << IDC_RADIO_A << int(Qt::Key_Down) << 0 << QStringList{"BN_CLICKED:1003:1"} << IDC_RADIO_B;
    QTest::newRow("Up wraps within the group")
        << IDC_RADIO_A << int(Qt::Key_Up) << 0 << QStringList{"BN_CLICKED:1004:1"} << IDC_RADIO_C;
    QTest::newRow("Tab: the next tab stop") << IDC_NAME << int(Qt::Key_Tab) << 0 << QStringList{} << IDC_RADIO_A;
    QTest::newRow("Shift+Tab: the previous one")
        << IDC_RADIO_A << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << QStringList{} << IDC_NAME;
    QTest::newRow("Tab wraps round") << IDC_GO << int(Qt::Key_Tab) << 0 << QStringList{} << IDC_NAME;
  }
  void dialogKeys() {
    QFETCH(int, nFocus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, expected);
    QFETCH(int, nFocusAfter);
    auto pDlg = Open();
    QVERIFY(pDlg);
    pDlg->GetDlgItem(nFocus)->SetFocus();
    QTest::keyClick(WidgetOf(*pDlg, nFocus), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY2(pDlg->m_log == expected, qPrintable("the dialog's keys: " + pDlg->m_log.join(", ")));
    CWnd* pFocus = CWnd::GetFocus();
    QVERIFY2(pFocus && pFocus->GetDlgCtrlID() == nFocusAfter,
             qPrintable(QString("focus after the key: %1").arg(pFocus ? pFocus->GetDlgCtrlID() : 0)));
  }

  void initialFocusIsTheFirstEnabledTabStop_data() {
    QTest::addColumn<bool>("bDisableName");
    QTest::addColumn<int>("nFocus");
    QTest::newRow("the first tab stop, its text selected") << false << IDC_NAME;
    QTest::newRow("disabled by the initialisation: the next one") << true << IDC_RADIO_A;
  }
  void initialFocusIsTheFirstEnabledTabStop() {
    QFETCH(bool, bDisableName);
    QFETCH(int, nFocus);
    CTestDlg dlg;
    dlg.m_bDisableNameAtInit = bDisableName;
    QVERIFY(dlg.Create(IDD_TEST));
    QVERIFY(QTest::qWaitForWindowActive(TopOf(dlg)));
    CWnd* pFocus = CWnd::GetFocus();
    QVERIFY2(pFocus && pFocus->GetDlgCtrlID() == nFocus,
             "OnInitDialog's TRUE puts the focus on the first enabled tab stop");
    if (nFocus == IDC_NAME) QCOMPARE(static_cast<QLineEdit*>(WidgetOf(dlg, IDC_NAME))->selectedText(), QString("old"));
  }

  void modalDialogEndsByItsCommands_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("length");
    QTest::addColumn<int>("nResult");
    QTest::addColumn<int>("nBoxes");
    QTest::newRow("Esc") << "esc"
                         << "5" << IDCANCEL << 0;
    QTest::newRow("the close box") << "close"
                                   << "5" << IDCANCEL << 0;
    QTest::newRow("Alt+F4") << "alt+f4"
                            << "5" << IDCANCEL << 0;
    QTest::newRow("a menu item with IDCANCEL") << "menu"
                                               << "5" << IDCANCEL << 0;
    QTest::newRow("Enter with good values") << "enter"
                                            << "12" << IDOK << 0;
    QTest::newRow("Enter with a refused value stays, then Esc") << "enter"
                                                                << "abc" << IDCANCEL << 1;
    QTest::newRow("EndDialog") << "end"
                               << "5" << 42 << 0;
  }
  void modalDialogEndsByItsCommands() {
    QFETCH(QString, how);
    QFETCH(QString, length);
    QFETCH(int, nResult);
    QFETCH(int, nBoxes);
    auto pOwner = Open();
    QVERIFY(pOwner);
    CTestDlg dlg(IDD_TEST, pOwner.get());
    dlg.m_bRecordEnds = FALSE;
    bool bOwnerDisabled = false;
    QTimer::singleShot(0, [&] {
      QWidget* pTop = TopOf(dlg);
      if (!QTest::qWaitForWindowActive(pTop)) return dlg.EndDialog(-2);
      bOwnerDisabled = !pOwner->IsWindowEnabled();
      dlg.GetDlgItem(IDC_LENGTH)->SetWindowText(length.toStdString());
      QWidget* pName = WidgetOf(dlg, IDC_NAME);
      if (how == "esc") QTest::keyClick(pName, Qt::Key_Escape);
      if (how == "close") pTop->close();
      if (how == "alt+f4") QTest::keyClick(pName, Qt::Key_F4, Qt::AltModifier);
      if (how == "menu") MenuAction(dlg, "閉じる(&X)")->trigger();
      if (how == "enter") QTest::keyClick(pName, Qt::Key_Return);
      if (how == "end") dlg.EndDialog(42);
      if (!m_sink.m_shown.empty()) QTest::keyClick(pName, Qt::Key_Escape);  // still up after the refusal
    });
    QVERIFY2(dlg.DoModal() == nResult, "a modal dialog runs until a command ends it, and returns that command");
    QVERIFY2(!dlg.m_hWnd, "DoModal returns after the window is gone");
    QVERIFY2(bOwnerDisabled && pOwner->IsWindowEnabled(), "the owner is disabled while a modal dialog runs, not after");
    QTRY_VERIFY2(TopOf(*pOwner)->isActiveWindow(), "the owner is active again after the modal dialog");
    QCOMPARE(int(m_sink.m_shown.size()), nBoxes);
    if (nResult == IDOK) QVERIFY2(dlg.m_nLength == 12, "OnOK saves the controls before it ends the dialog");
  }

  void modalDialogWithoutTemplateFails() {
    CDialog dlg(IDD_MISSING);
    QCOMPARE(dlg.DoModal(), INT_PTR(-1));
    QVERIFY(!dlg.Create(IDD_MISSING));
  }

  void commandsRouteToTheApplication_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<uint>("nCommand");
    QTest::addColumn<QStringList>("dialogLog");
    QTest::addColumn<QStringList>("appLog");
    QTest::newRow("menu item the dialog binds") << "menu" << ID_RUN << QStringList{"RUN"} << QStringList{};
    QTest::newRow("menu item only the application binds")
        << "menu" << ID_TOPICS << QStringList{} << QStringList{"TOPICS"};
    QTest::newRow("WM_COMMAND only the application binds")
        << "send" << ID_TOPICS << QStringList{} << QStringList{"TOPICS"};
    QTest::newRow("a command nobody binds") << "send" << ID_UNBOUND << QStringList{} << QStringList{};
  }
  void commandsRouteToTheApplication() {
    QFETCH(QString, how);
    QFETCH(uint, nCommand);
    QFETCH(QStringList, dialogLog);
    QFETCH(QStringList, appLog);
    auto pDlg = Open();
    QVERIFY(pDlg);
    if (how == "menu") MenuAction(*pDlg, nCommand == ID_RUN ? "実行(&R)\tCtrl+R" : "目次(&T)")->trigger();
    if (how == "send") pDlg->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(nCommand), 0));
    QVERIFY2(pDlg->m_log == dialogLog && m_app.m_log == appLog,
             "a command the dialog's map does not bind goes to the application object's map");
  }

  void strayExceptionStopsAtTheDispatchPoint_data() {
    QTest::addColumn<int>("nThrow");
    QTest::addColumn<QString>("text");
    QTest::newRow("a standard exception") << 1 << "boom";
    QTest::newRow("a file exception reports itself")
        << 2 << Q(CFileException(CFileException::diskFull, 28, "full.dat").GetErrorMessage());
  }
  void strayExceptionStopsAtTheDispatchPoint() {
    QFETCH(int, nThrow);
    QFETCH(QString, text);
    auto pDlg = Open();
    QVERIFY(pDlg);
    pDlg->m_nThrow = nThrow;
    QTest::mouseClick(WidgetOf(*pDlg, IDC_GO), Qt::LeftButton);
    QVERIFY2(m_sink.m_shown.size() == 1, "a handler's exception is caught where the message was dispatched and shown");
    QVERIFY(m_sink.m_shown.front().strText.contains(text));
    QCOMPARE(m_sink.m_shown.front().nType & MB_ICONMASK, MB_ICONHAND);
    pDlg->m_nThrow = 0;
    QTest::mouseClick(WidgetOf(*pDlg, IDC_GO), Qt::LeftButton);
    QVERIFY2(pDlg->m_log == QStringList{"GO"}, "the window goes on working after a stray exception");
  }

  void modelessWindowIsVisibleAtItsOwnersOrigin() {
    auto pOwner = Open();
    QVERIFY(pOwner);
    CTestDlg owned(IDD_OWNED);
    QVERIFY(owned.Create(IDD_OWNED, pOwner.get()));
    QVERIFY2(owned.IsWindowVisible(), "a modeless dialog with WS_VISIBLE is visible when Create returns");
    const QPointer<QWidget> pOwnedTop = TopOf(owned);
    QWidget* pOwnerClient = WidgetOf(*pOwner, IDC_NAME)->parentWidget();
    const QFontMetrics metrics(pOwnedTop->font());
    const QPoint expected = pOwnerClient->mapToGlobal(QPoint(0, 0)) +
                            QPoint(PixelsX(pOwnedTop->font(), 10), int(std::lround(20 * metrics.height() / 8.0)));
    QVERIFY2(pOwnedTop->pos() == expected, "its template position counts from the owner's client area");

    QVERIFY2(pOwner->EnableWindow(FALSE) == FALSE, "EnableWindow answers whether the window was disabled");
    QVERIFY2(pOwner->EnableWindow(FALSE) == TRUE, "EnableWindow answers whether the window was disabled");
    QVERIFY(!pOwner->IsWindowEnabled());
    QTest::mouseClick(WidgetOf(*pOwner, IDC_GO), Qt::LeftButton);
    QVERIFY2(pOwner->m_log.isEmpty(), "a disabled dialog takes no input");
    QVERIFY2(pOwner->GetDlgItem(IDC_GO)->IsWindowEnabled() && WidgetOf(*pOwner, IDC_GO)->isEnabled(),
             "a disabled dialog's controls keep their own states and looks");
    QVERIFY2(owned.IsWindowEnabled() && WidgetOf(owned, IDC_STOP)->isEnabled(),
             "disabling the owner leaves the windows it owns usable");
    QTest::mouseClick(WidgetOf(owned, IDC_STOP), Qt::LeftButton);
    QCOMPARE(owned.m_log, QStringList{"STOP"});
    pOwner->EnableWindow(TRUE);

    QTRY_VERIFY(pOwnedTop->isActiveWindow());
    QVERIFY(owned.DestroyWindow());
    QVERIFY(!owned.m_hWnd);
    QVERIFY2(pOwnedTop.isNull() || !pOwnedTop->isVisible(), "a destroyed window is gone from the screen");
    QTRY_VERIFY2(TopOf(*pOwner)->isActiveWindow(), "the owner is active again when the window it owns goes");
  }

  void progressBarClampsAndAnswersThePreviousPosition() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    CWnd* pBar = pDlg->GetDlgItem(IDC_BAR);
    const auto* pWidget = static_cast<QProgressBar*>(WidgetOf(*pDlg, IDC_BAR));
    QCOMPARE(pBar->SendMessage(PBM_SETPOS, 30), LRESULT(0));
    QCOMPARE(pBar->SendMessage(PBM_SETPOS, 150), LRESULT(30));
    QVERIFY2(pWidget->value() == 100, "a position beyond the range 0..100 stops at its end");
    QCOMPARE(pBar->SendMessage(PBM_SETPOS, static_cast<WPARAM>(-5)), LRESULT(100));
    QCOMPARE(pWidget->value(), 0);
  }

  void pumpProcessesWaitingEventsOnly() {
    auto pMain = Open();
    QVERIFY(pMain);
    CTestDlg owned(IDD_OWNED);
    QVERIFY(owned.Create(IDD_OWNED, pMain.get()));
    int nTimers = 0;
    QTimer::singleShot(0, [&] { ++nTimers; });
    QCoreApplication::postEvent(WidgetOf(*pMain, IDC_NAME),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
    QCoreApplication::postEvent(WidgetOf(owned, IDC_STOP),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    AfxPumpWaitingMessages(&owned);
    QVERIFY2(nTimers == 1, "the pump processes what is waiting");
    QVERIFY2(pMain->m_keys.empty() && TextOf(*pMain, IDC_NAME) == "x",
             "inside the pump other windows get their keys without their keyboard filter");
    QVERIFY2(owned.m_keys.empty() && owned.m_log == QStringList{"CANCEL"},
             "the pumping dialog's keys get its dialog keys (Esc: IDCANCEL)");

    QCoreApplication::postEvent(WidgetOf(*pMain, IDC_NAME),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, "y"));
    QCoreApplication::processEvents();
    QVERIFY2(pMain->m_keys.size() == 1, "outside the pump the keyboard filter is back");
  }

  void typingStopsAtTheRightEdgeWithoutAutoScroll() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    const QString strLong(40, QChar('8'));
    for (int nID : {IDC_NAME, IDC_LENGTH}) {
      pDlg->GetDlgItem(nID)->SetWindowText("");
      pDlg->GetDlgItem(nID)->SetFocus();
      QTest::keyClicks(WidgetOf(*pDlg, nID), strLong);
    }
    QVERIFY2(Q(TextOf(*pDlg, IDC_NAME)) == strLong, "with ES_AUTOHSCROLL the text scrolls and takes all typing");
    auto* pLength = static_cast<QLineEdit*>(WidgetOf(*pDlg, IDC_LENGTH));
    const int nTyped = int(TextOf(*pDlg, IDC_LENGTH).size());
    QVERIFY2(nTyped > 0 && nTyped < strLong.size() &&
                 pLength->fontMetrics().horizontalAdvance(pLength->text()) < pLength->width(),
             "without ES_AUTOHSCROLL typing stops where the box ends");
    pDlg->GetDlgItem(IDC_LENGTH)->SetWindowText(strLong.toStdString());
    QVERIFY2(Q(TextOf(*pDlg, IDC_LENGTH)) == strLong, "a text that is set is taken whole");
  }

  void droppedListTakesEnterButNotASwallowedEsc() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    CWnd* pList = pDlg->GetDlgItem(IDC_LIST);
    pList->SendMessage(CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("chosen.dat"));
    pList->SetFocus();
    auto* pCombo = static_cast<QComboBox*>(WidgetOf(*pDlg, IDC_LIST));
    pCombo->showPopup();
    QTRY_VERIFY(pCombo->view()->isVisible());
    pDlg->m_bSwallowKeys = TRUE;
    QTest::keyClick(pCombo->view(), Qt::Key_Escape);
    QVERIFY2(pDlg->m_keys.size() == 1 && pDlg->m_keys.front().nControlID == IDC_LIST,
             "keys of the dropped list are the combo box's and pass its dialog's filter");
    QVERIFY2(pCombo->view()->isVisible(), "an Esc the filter takes leaves the list dropped");
    pDlg->m_bSwallowKeys = FALSE;
    pCombo->view()->setCurrentIndex(pCombo->model()->index(0, 0));
    QTest::keyClick(pCombo->view(), Qt::Key_Return);
    QTRY_VERIFY2(!pCombo->view()->isVisible(), "Enter in the dropped list closes it");
    QVERIFY2(pDlg->m_log.isEmpty(), "Enter in the dropped list is the list's, not the dialog's IDOK");
    QCOMPARE(Q(TextOf(*pDlg, IDC_LIST)), QString("chosen.dat"));
  }

  void accessKeyOfAControlComesBeforeTheMenus() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    auto* pMenuBar = TopOf(*pDlg)->findChild<QMenuBar*>();
    pDlg->GetDlgItem(IDC_NAME)->SetFocus();
    QTest::keyClick(WidgetOf(*pDlg, IDC_NAME), Qt::Key_F, Qt::AltModifier);
    QVERIFY2(pDlg->m_log == QStringList{"BN_CLICKED:1008:1"} && !pMenuBar->activeAction(),
             "Alt+F is the enabled check box's access key before it is the menu's");
    pDlg->m_log.clear();
    pDlg->GetDlgItem(IDC_FLAG)->EnableWindow(FALSE);
    pDlg->GetDlgItem(IDC_NAME)->SetFocus();
    QTest::keyClick(WidgetOf(*pDlg, IDC_NAME), Qt::Key_F, Qt::AltModifier);
    QVERIFY2(pDlg->m_log.isEmpty() && pMenuBar->activeAction(), "with the check box disabled Alt+F opens the menu");
    pMenuBar->activeAction()->menu()->close();
    QVERIFY2(MenuAction(*pDlg, "実行(&R)\tCtrl+R")->shortcut().isEmpty(),
             "the key column of a menu item is text; the key itself goes through the accelerator table");
  }

  void openMenuTakesItsKeysBeforeTheFilter() {
    auto pDlg = Open();
    QVERIFY(pDlg);
    pDlg->GetDlgItem(IDC_NAME)->SetFocus();
    QTest::keyClick(WidgetOf(*pDlg, IDC_NAME), Qt::Key_H, Qt::AltModifier);
    QWidget* pMenu = QApplication::activePopupWidget();
    QVERIFY2(pMenu, "Alt+H opens the menu no control claims");
    pDlg->m_keys.clear();
    QTest::keyClick(pMenu, Qt::Key_A);  // the access key of radio A, and of no item
    QTest::keyClick(pMenu, Qt::Key_Escape);
    QVERIFY2(pDlg->m_keys.empty() && pDlg->m_log.isEmpty(),
             "keys of an open menu pass neither PreTranslateMessage nor the access keys");
    QVERIFY2(!QApplication::activePopupWidget(), "Esc closes the menu, not the dialog");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // leaves the menu bar
    QVERIFY2(pDlg->m_keys.empty() && pDlg->m_log.isEmpty(), "the menu bar's Esc is its own too");
    QTRY_COMPARE(pDlg->GetFocus()->GetDlgCtrlID(), IDC_NAME);
    QTest::keyClick(WidgetOf(*pDlg, IDC_NAME), Qt::Key_H, Qt::AltModifier);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_T);
    QTRY_VERIFY2(m_app.m_log == QStringList{"TOPICS"}, "the item's letter chooses it");
    QVERIFY(pDlg->m_log.isEmpty());
  }

  void fileDialogOpensAtTheInitialName_data() {
    QTest::addColumn<uint>("dwFlags");
    QTest::addColumn<bool>("bExisting");
    QTest::newRow("a new output file") << uint(OFN_HIDEREADONLY) << false;
    QTest::newRow("an existing input file") << uint(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST) << true;
  }
  void fileDialogOpensAtTheInitialName() {
    QFETCH(uint, dwFlags);
    QFETCH(bool, bExisting);
    auto pDlg = Open();
    QVERIFY(pDlg);
    QTemporaryDir folder;
    const QString path = folder.filePath("ﾃｽﾄ.dat");
    if (bExisting) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString shownFolder;
    QTimer::singleShot(0, [&] {
      auto* pFileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!pFileDialog) return;
      shownFolder = pFileDialog->directory().absolutePath();
      static_cast<QDialog*>(pFileDialog)->accept();
    });
    CFileDialog dialog(TRUE, nullptr, QFile::encodeName(path).toStdString().c_str(), dwFlags, nullptr, pDlg.get());
    QVERIFY2(dialog.DoModal() == IDOK, "choosing the name filled in answers IDOK");
    QVERIFY2(shownFolder == folder.path(), "the dialog opens in the folder of the initial name");
    QVERIFY2(Q(dialog.GetPathName()) == path, "GetPathName is the chosen file's full path");
  }

  void fileDialogAsksTheInstalledChooser_data() {
    QTest::addColumn<int>("nAnswer");
    QTest::addColumn<QString>("path");
    QTest::newRow("chosen") << IDOK << "/tmp/ﾃｽﾄ.bin";
    QTest::newRow("cancelled") << IDCANCEL << "";
  }
  void fileDialogAsksTheInstalledChooser() {
    QFETCH(int, nAnswer);
    QFETCH(QString, path);
    auto pDlg = Open();
    QVERIFY(pDlg);
    ScriptedChooser chooser;
    chooser.m_nAnswer = nAnswer;
    chooser.m_strAnswer = "/tmp/ﾃｽﾄ.bin";
    CFileChooser* pPrevious = AfxSetFileChooser(&chooser);
    CFileDialog dialog(TRUE, nullptr, "out/a.dat", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, nullptr, pDlg.get());
    const INT_PTR nResult = dialog.DoModal();
    AfxSetFileChooser(pPrevious);
    QCOMPARE(int(nResult), nAnswer);
    QCOMPARE(Q(dialog.GetPathName()), path);
    QVERIFY(chooser.m_bOpen && chooser.m_strInitial == "out/a.dat" && chooser.m_dwFlags == 0x1004u &&
            chooser.m_pParent == pDlg.get());
  }

  void contextHelpClickSendsWmHelp_data() {
    QTest::addColumn<UINT>("nTemplate");
    QTest::addColumn<int>("nControl");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a dialog with WS_EX_CONTEXTHELP") << IDD_TEST << IDC_SIZE << QStringList{"HELP:1012:1"};
    QTest::newRow("a dialog without") << IDD_OWNED << IDC_STOP << QStringList{};
  }
  void contextHelpClickSendsWmHelp() {
    QFETCH(UINT, nTemplate);
    QFETCH(int, nControl);
    QFETCH(QStringList, expected);
    auto pDlg = Open(nTemplate);
    QVERIFY(pDlg);
    QWidget* pControl = WidgetOf(*pDlg, nControl);
    QHelpEvent query(QEvent::QueryWhatsThis, QPoint(2, 2), pControl->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(pControl, &query);
    QCOMPARE(query.isAccepted(), !expected.isEmpty());
    QHelpEvent click(QEvent::WhatsThis, QPoint(2, 2), pControl->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(pControl, &click);
    QVERIFY2(pDlg->m_log == expected,
             "a what's-this click on a control becomes WM_HELP naming the control and its window");
  }

  void messageBoxShowsFlagsAndAnswers_data() {
    QTest::addColumn<uint>("nType");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("button");  // the button the user presses
    QTest::addColumn<int>("nAnswer");
    QTest::newRow("OK, exclamation") << (MB_OK | MB_ICONEXCLAMATION) << int(QMessageBox::Warning)
                                     << int(QMessageBox::Ok) << IDOK;
    QTest::newRow("OK, information") << (MB_OK | MB_ICONINFORMATION) << int(QMessageBox::Information)
                                     << int(QMessageBox::Ok) << IDOK;
    QTest::newRow("Yes/No, stop, No") << (MB_YESNO | MB_ICONHAND) << int(QMessageBox::Critical) << int(QMessageBox::No)
                                      << IDNO;
    QTest::newRow("Yes/No, exclamation, Yes")
        << (MB_YESNO | MB_ICONEXCLAMATION) << int(QMessageBox::Warning) << int(QMessageBox::Yes) << IDYES;
  }
  void messageBoxShowsFlagsAndAnswers() {
    QFETCH(uint, nType);
    QFETCH(int, icon);
    QFETCH(int, button);
    QFETCH(int, nAnswer);
    QString title;
    QString text;
    QStringList spoken;  // what assistive technology reads of the box
    int spokenRole = -1;
    int shownIcon = -1;
    QList<int> buttons;
    int defaultButton = 0;
    bool bStillUpAfterEsc = false;
    WhenMessageBoxUp([&](QMessageBox* pBox) {
      title = pBox->windowTitle();
      text = pBox->text();
      QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(pBox);
      spokenRole = int(pAccessible->role());
      for (QAccessible::Text what : {QAccessible::Name, QAccessible::Value, QAccessible::Description}) {
        spoken << pAccessible->text(what);
      }
      shownIcon = int(pBox->icon());
      for (QAbstractButton* pButton : pBox->buttons()) buttons << int(pBox->standardButton(pButton));
      defaultButton = pBox->defaultButton() ? int(pBox->standardButton(pBox->defaultButton())) : 0;
      if (nType & MB_YESNO) {
        QTest::keyClick(pBox, Qt::Key_Escape);
        bStillUpAfterEsc = pBox->isVisible();
      }
      pBox->button(QMessageBox::StandardButton(button))->click();
    });
    auto pDlg = Open();
    QVERIFY(pDlg);
    QtMessageSink sink;
    QVERIFY2(sink.Show(0, nType, "一行目\n二行目") == nAnswer, "the answer is the button pressed");
    QTRY_VERIFY2(TopOf(*pDlg)->isActiveWindow(), "the window that was active is active again after the box");
    QVERIFY2(title == "Korvane", "every box carries the application's name, string 57344");
    QVERIFY2(text == "一行目\n二行目", "a text with \\n is shown in two lines");
    QVERIFY2(spokenRole == int(QAccessible::AlertMessage) && spoken.contains("Korvane") && spoken.contains(text),
             qPrintable("a box is read out as an alert with its title and its text: " + spoken.join(" | ")));
    QCOMPARE(shownIcon, icon);
    if (!(nType & MB_YESNO)) {
      QCOMPARE(buttons, QList<int>{int(QMessageBox::Ok)});
      return;
    }
    QCOMPARE(buttons.size(), 2);
    QVERIFY(buttons.contains(int(QMessageBox::Yes)) && buttons.contains(int(QMessageBox::No)));
    QVERIFY2(defaultButton == int(QMessageBox::Yes), "Yes is the default button of a question");
    QVERIFY2(bStillUpAfterEsc, "Esc does not answer a question");
  }

  void waitCursorStaysUntilEnded() {
    m_app.BeginWaitCursor();
    m_app.BeginWaitCursor();
    QVERIFY(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
    m_app.EndWaitCursor();
    QVERIFY2(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor,
             "wait cursors nest: the hourglass stays until the last one ends");
    m_app.EndWaitCursor();
    QVERIFY(!QApplication::overrideCursor());
  }

  void helpPathIsTheProgramsWithHlp() {
    QVERIFY2(QString(m_app.m_pszHelpFilePath) == QCoreApplication::applicationFilePath() + ".hlp",
             "the help file is the program's path with the extension .hlp");
  }

  void resourcesAreFoundByID() {
    QVERIFY(LoadAccelerators(IDR_TEST) == &kAccel);
    QVERIFY(LoadIcon(IDR_TEST + 1) == nullptr);
    auto pDlg = Open();
    QVERIFY(pDlg);
    const HICON hIcon = m_app.LoadIcon(IDR_TEST);
    QVERIFY(hIcon == &kIcon);
    QVERIFY(pDlg->SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon)) == 0);
    QVERIFY2(
        pDlg->SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon)) == reinterpret_cast<LRESULT>(hIcon),
        "WM_SETICON answers the icon it replaces");
    QVERIFY(!TopOf(*pDlg)->windowIcon().isNull());
    QCOMPARE(TopOf(*pDlg)->windowTitle(), QString("テスト"));
    QVERIFY2(TopOf(*pDlg)->findChild<QMenuBar*>() != nullptr, "the template's menu ID gives the dialog its menu bar");
  }
};

QTEST_MAIN(WindowLayerTest)
#include "WindowLayerTest.moc"
