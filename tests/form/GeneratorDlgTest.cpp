#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QTimer>
#include <QtTest>
#include <vector>

#include "engine/ContentMode.h"
#include "form/CGeneratorDlg.h"
#include "form/CHistoryComboBox.h"
#include "platform/window/MessageMap.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowMessages.h"
#include "res/ProgramResources.h"
#include "res/resource.h"
#include "tests/form/FormTestSupport.h"

namespace {

// The form as the program has it, plus a count of the Generate command and a record of the size
// spin's proposals, so that tests see what reaches the dialog.
class TestGeneratorDlg : public CGeneratorDlg {
 public:
  int m_nGenerateCount = 0;
  std::vector<int> m_sizeSpinDeltas;

  void OnGenerateCounted() { ++m_nGenerateCount; }
  void OnSizeSpinProposed(NMHDR* pNMHDR, LRESULT* pResult) {
    m_sizeSpinDeltas.push_back(reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    *pResult = 0;
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestGeneratorDlg, CGeneratorDlg)
  ON_COMMAND(ID_GENERATE, &TestGeneratorDlg::OnGenerateCounted)
  ON_NOTIFY(UDN_DELTAPOS, IDC_FILE_SIZE_SPIN, &TestGeneratorDlg::OnSizeSpinProposed)
END_MESSAGE_MAP()

constexpr UINT kRefusalFlags = MB_OK | MB_ICONEXCLAMATION;

// Controls whose enabled state follows the content mode, and those that follow the record options.
constexpr int kFillControls[] = {IDC_FILL_GROUP, IDC_FILL_NUL, IDC_FILL_SPACE, IDC_FILL_ZERO};
constexpr int kInputControls[] = {IDC_INPUT_FILE_LABEL, IDC_INPUT_FILE, IDC_BROWSE_INPUT};
constexpr int kRecordLengthControls[] = {IDC_RECORD_LENGTH_LABEL, IDC_RECORD_LENGTH};
constexpr int kPositionControls[] = {IDC_SEQUENCE_POSITION_LABEL, IDC_SEQUENCE_POSITION};
constexpr int kLengthControls[] = {IDC_SEQUENCE_LENGTH_LABEL, IDC_SEQUENCE_LENGTH};
// Never disabled, whatever the state.
constexpr int kAlwaysEnabled[] = {
    IDC_OUTPUT_FILE,
    IDC_BROWSE_OUTPUT,
    IDC_FILE_SIZE,
    IDC_FILE_SIZE_SPIN,
    IDC_SIZE_READOUT,
    IDC_CONTENT_UNDEFINED,
    IDC_CONTENT_FILL,
    IDC_CONTENT_RANDOM,
    IDC_CONTENT_REPEAT,
    IDC_LINE_BREAKS,
    IDC_SEQUENCE_NUMBERS,
    IDC_RECORD_LENGTH_SPIN,
    IDC_SEQUENCE_POSITION_SPIN,
    IDC_SEQUENCE_LENGTH_SPIN,
};

BOOL IsChecked(const CWnd& dlg, int nID) { return dlg.GetDlgItem(nID)->SendMessage(BM_GETCHECK) == BST_CHECKED; }

BOOL IsEnabled(const CWnd& dlg, int nID) { return dlg.GetDlgItem(nID)->IsWindowEnabled(); }

// A person's click on a button, on its check mark or its text start.
void Click(const CWnd& dlg, int nID) {
  QWidget* pButton = WidgetOf(dlg, nID);
  QTest::mouseClick(pButton, Qt::LeftButton, {}, QPoint(6, pButton->height() / 2));
}

template <std::size_t N>
void VerifyEnabled(const CWnd& dlg, const int (&ids)[N], bool bEnabled) {
  for (int nID : ids) {
    QVERIFY2(IsEnabled(dlg, nID) == bEnabled,
             qPrintable(QStringLiteral("control %1 should be %2").arg(nID).arg(bEnabled ? "enabled" : "disabled")));
  }
}

// The focused control of the dialog gets the key, as from the keyboard.
void PressIn(CGeneratorDlg& dlg, int nID, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  dlg.GotoDlgCtrl(dlg.GetDlgItem(nID));
  QCOMPARE(FocusedID(), nID);
  QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

QStringList HistoryOf(const CWnd& dlg) {
  CWnd* pBox = dlg.GetDlgItem(IDC_OUTPUT_FILE);
  QStringList names;
  const LRESULT nCount = pBox->SendMessage(CB_GETCOUNT);
  for (LRESULT i = 0; i < nCount; ++i) {
    CString strItem(pBox->SendMessage(CB_GETLBTEXTLEN, i) + 1, '\0');
    pBox->SendMessage(CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(strItem.data()));
    names << QString::fromUtf8(strItem.c_str());
  }
  return names;
}

QAction* MenuAction(const CWnd& dlg, const QString& strTextStart) {
  for (QAction* pAction : AfxWidgetOf(dlg.m_hWnd)->findChildren<QAction*>()) {
    if (pAction->text().startsWith(strTextStart)) return pAction;
  }
  return nullptr;
}

}  // namespace

class GeneratorDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { AfxSetResourceModule(&ProgramResources()); }
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), qPrintable(VisibleWindows().join(", "))); }

  void startsWithTheInitialValues() {
    ScriptedSink sink;
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);

    QCOMPARE(AfxWidgetOf(dlg.m_hWnd)->windowTitle(), QStringLiteral("Korvane(ﾌｧｲﾙ生成ﾂｰﾙ)"));
    const QList<QSize> iconSizes = AfxWidgetOf(dlg.m_hWnd)->windowIcon().availableSizes();
    QVERIFY(iconSizes.contains(QSize(32, 32)));
    QVERIFY(iconSizes.contains(QSize(16, 16)));
    // The template's face is mapped to its metric-compatible Japanese face when that is installed.
    if (QFontDatabase::families().contains(QStringLiteral("IPAPGothic"))) {
      QCOMPARE(QFontInfo(WidgetOf(dlg, IDC_CONTENT_REPEAT)->font()).family(), QStringLiteral("IPAPGothic"));
    }

    QCOMPARE(TextOf(dlg, IDC_OUTPUT_FILE), QString());
    QCOMPARE(TextOf(dlg, IDC_INPUT_FILE), QString());
    QCOMPARE(TextOf(dlg, IDC_FILE_SIZE), QStringLiteral("0"));
    QCOMPARE(TextOf(dlg, IDC_SIZE_READOUT), QString());
    QCOMPARE(TextOf(dlg, IDC_SEQUENCE_LENGTH), QStringLiteral("1"));
    QCOMPARE(TextOf(dlg, IDC_SEQUENCE_POSITION), QStringLiteral("0"));
    QCOMPARE(TextOf(dlg, IDC_RECORD_LENGTH), QStringLiteral("1"));

    for (int nID : {IDC_CONTENT_UNDEFINED, IDC_FILL_NUL}) QVERIFY(IsChecked(dlg, nID));
    for (int nID : {IDC_CONTENT_FILL, IDC_CONTENT_RANDOM, IDC_CONTENT_REPEAT, IDC_FILL_SPACE, IDC_FILL_ZERO,
                    IDC_SEQUENCE_NUMBERS, IDC_TEXT_ONLY, IDC_LINE_BREAKS}) {
      QVERIFY2(!IsChecked(dlg, nID), qPrintable(QString::number(nID)));
    }

    QCOMPARE(dlg.m_settings.m_nContentMode, int{ContentUndefined});
    QCOMPARE(dlg.m_settings.m_chFill, '\0');
    QCOMPARE(dlg.m_settings.m_nSequenceLength, 1);
    QCOMPARE(dlg.m_settings.m_nSequencePosition, 0);
    QCOMPARE(dlg.m_settings.m_nRecordLength, 1);
    QCOMPARE(dlg.m_settings.m_nFileSize, LONGLONG{0});
    QCOMPARE(FocusedID(), IDC_OUTPUT_FILE);
    QVERIFY(HistoryOf(dlg).isEmpty());
    QVERIFY(sink.m_shown.empty());
  }

  void contentModeEnablesItsControls_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<int>("mode");

    QTest::newRow("undefined at start") << QList<int>{} << int{ContentUndefined};
    QTest::newRow("fill") << QList<int>{IDC_CONTENT_FILL} << int{ContentFillCharacter};
    QTest::newRow("random after fill") << QList<int>{IDC_CONTENT_FILL, IDC_CONTENT_RANDOM} << int{ContentRandom};
    QTest::newRow("repeat after random") << QList<int>{IDC_CONTENT_RANDOM, IDC_CONTENT_REPEAT}
                                         << int{ContentRepeatInput};
    QTest::newRow("undefined after repeat")
        << QList<int>{IDC_CONTENT_REPEAT, IDC_CONTENT_UNDEFINED} << int{ContentUndefined};
  }
  void contentModeEnablesItsControls() {
    QFETCH(QList<int>, clicks);
    QFETCH(int, mode);
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);

    for (int nID : clicks) Click(dlg, nID);

    // The member follows the click at once, without an exchange.
    QCOMPARE(dlg.m_settings.m_nContentMode, mode);
    VerifyEnabled(dlg, kFillControls, mode == ContentFillCharacter);
    QCOMPARE(bool(IsEnabled(dlg, IDC_TEXT_ONLY)), mode == ContentRandom);
    VerifyEnabled(dlg, kInputControls, mode == ContentRepeatInput);
    // The record controls depend on the options alone.
    VerifyEnabled(dlg, kRecordLengthControls, false);
    VerifyEnabled(dlg, kPositionControls, false);
    VerifyEnabled(dlg, kLengthControls, false);
    VerifyEnabled(dlg, kAlwaysEnabled, true);
  }

  void recordOptionsEnableTheLayoutFields_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<bool>("recordLength");
    QTest::addColumn<bool>("sequenceFields");

    QTest::newRow("both clear") << QList<int>{} << false << false;
    QTest::newRow("line breaks") << QList<int>{IDC_LINE_BREAKS} << true << false;
    QTest::newRow("sequence numbers") << QList<int>{IDC_SEQUENCE_NUMBERS} << true << true;
    QTest::newRow("both") << QList<int>{IDC_LINE_BREAKS, IDC_SEQUENCE_NUMBERS} << true << true;
    QTest::newRow("sequence numbers cleared, line breaks kept")
        << QList<int>{IDC_LINE_BREAKS, IDC_SEQUENCE_NUMBERS, IDC_SEQUENCE_NUMBERS} << true << false;
    QTest::newRow("both cleared") << QList<int>{IDC_LINE_BREAKS, IDC_SEQUENCE_NUMBERS, IDC_LINE_BREAKS,
                                                IDC_SEQUENCE_NUMBERS}
                                  << false << false;
  }
  void recordOptionsEnableTheLayoutFields() {
    QFETCH(QList<int>, clicks);
    QFETCH(bool, recordLength);
    QFETCH(bool, sequenceFields);
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);

    for (int nID : clicks) Click(dlg, nID);

    VerifyEnabled(dlg, kRecordLengthControls, recordLength);
    VerifyEnabled(dlg, kPositionControls, sequenceFields);
    VerifyEnabled(dlg, kLengthControls, sequenceFields);
    // The spins stay enabled beside a disabled buddy; the mode's controls are not touched.
    VerifyEnabled(dlg, kAlwaysEnabled, true);
    VerifyEnabled(dlg, kFillControls, false);
    // The members follow the check boxes only at an exchange.
    QCOMPARE(dlg.m_settings.m_bSequenceNumbers, FALSE);
    QCOMPARE(dlg.m_settings.m_bLineBreaks, FALSE);
  }

  void fillButtonsAndTextOnlyChangeNothingElse() {
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);
    Click(dlg, IDC_CONTENT_FILL);
    Click(dlg, IDC_FILL_SPACE);
    Click(dlg, IDC_FILL_ZERO);
    QVERIFY(IsChecked(dlg, IDC_FILL_ZERO));
    QVERIFY(!IsChecked(dlg, IDC_FILL_NUL));
    QCOMPARE(dlg.m_settings.m_chFill, '\0');
    VerifyEnabled(dlg, kFillControls, true);

    Click(dlg, IDC_CONTENT_RANDOM);
    Click(dlg, IDC_TEXT_ONLY);
    QVERIFY(IsChecked(dlg, IDC_TEXT_ONLY));
    QCOMPARE(dlg.m_settings.m_bTextOnly, FALSE);
    QVERIFY(IsEnabled(dlg, IDC_TEXT_ONLY));
    VerifyEnabled(dlg, kFillControls, false);
    // The fill buttons keep their own choice while disabled.
    QVERIFY(IsChecked(dlg, IDC_FILL_ZERO));
  }

  void savingStopsAtTheFirstRefusal_data() {
    QTest::addColumn<bool>("optionsOn");  // clicks both record options: the layout fields enabled
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("refusedID");       // 0: nothing refused
    QTest::addColumn<QString>("message");     // the range text; empty for the integer refusal
    QTest::addColumn<QList<int>>("numbers");  // length, position, record, size afterwards
    QTest::addColumn<bool>("checksSaved");    // steps 8 and 9 ran

    const QString kRange1 = QStringLiteral("1 から 32767 までの整数を入力してください｡");
    const QString kRange0 = QStringLiteral("0 から 32767 までの整数を入力してください｡");
    QTest::newRow("all valid, negative size") << true << "5"
                                              << "3"
                                              << "80"
                                              << "-5" << 0 << QString() << QList<int>{5, 3, 80, -5} << true;
    QTest::newRow("largest size passes") << true << "5"
                                         << "3"
                                         << "80"
                                         << "2147483647" << 0 << QString() << QList<int>{5, 3, 80, 2147483647} << true;
    QTest::newRow("length 0 and record 0: only the length")
        << true << "0"
        << "3"
        << "0"
        << "9" << IDC_SEQUENCE_LENGTH << kRange1 << QList<int>{0, 0, 1, 0} << false;
    QTest::newRow("length empty: no integer, member kept")
        << true << ""
        << "3"
        << "80"
        << "9" << IDC_SEQUENCE_LENGTH << QString() << QList<int>{1, 0, 1, 0} << false;
    QTest::newRow("position 32768 before an empty size")
        << true << "5"
        << "32768"
        << "80"
        << "" << IDC_SEQUENCE_POSITION << kRange0 << QList<int>{5, 32768, 1, 0} << false;
    QTest::newRow("position -1") << true << "5"
                                 << "-1"
                                 << "80"
                                 << "9" << IDC_SEQUENCE_POSITION << kRange0 << QList<int>{5, -1, 1, 0} << false;
    QTest::newRow("position 32767 passes, record 0 refused")
        << true << "5"
        << "32767"
        << "0"
        << "9" << IDC_RECORD_LENGTH << kRange1 << QList<int>{5, 32767, 0, 0} << false;
    QTest::newRow("record length not a number")
        << true << "5"
        << "3"
        << "abc"
        << "9" << IDC_RECORD_LENGTH << QString() << QList<int>{5, 3, 1, 0} << false;
    QTest::newRow("record 1 passes, size empty") << true << "5"
                                                 << "3"
                                                 << "1"
                                                 << "" << IDC_FILE_SIZE << QString() << QList<int>{5, 3, 1, 0} << true;
    QTest::newRow("disabled length field refuses all the same")
        << false << "0"
        << "3"
        << "80"
        << "9" << IDC_SEQUENCE_LENGTH << kRange1 << QList<int>{0, 0, 1, 0} << false;
  }
  void savingStopsAtTheFirstRefusal() {
    QFETCH(bool, optionsOn);
    QFETCH(QString, length);
    QFETCH(QString, position);
    QFETCH(QString, record);
    QFETCH(QString, size);
    QFETCH(int, refusedID);
    QFETCH(QString, message);
    QFETCH(QList<int>, numbers);
    QFETCH(bool, checksSaved);
    ScriptedSink sink;
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);

    if (optionsOn) {
      Click(dlg, IDC_LINE_BREAKS);
      Click(dlg, IDC_SEQUENCE_NUMBERS);
    }
    dlg.GetDlgItem(IDC_TEXT_ONLY)->SendMessage(BM_SETCHECK, BST_CHECKED);
    SetText(dlg, IDC_OUTPUT_FILE, "out.bin");
    SetText(dlg, IDC_INPUT_FILE, "in.bin");
    SetText(dlg, IDC_SEQUENCE_LENGTH, length.toUtf8().constData());
    SetText(dlg, IDC_SEQUENCE_POSITION, position.toUtf8().constData());
    SetText(dlg, IDC_RECORD_LENGTH, record.toUtf8().constData());
    SetText(dlg, IDC_FILE_SIZE, size.toUtf8().constData());

    QCOMPARE(bool(dlg.UpdateData(TRUE)), refusedID == 0);

    const GenerationSettings& s = dlg.m_settings;
    QCOMPARE(
        (QList<int>{s.m_nSequenceLength, s.m_nSequencePosition, s.m_nRecordLength, static_cast<int>(s.m_nFileSize)}),
        numbers);
    // The steps before the refusal have saved, those after it have not.
    QCOMPARE(s.m_strOutputFile, CString("out.bin"));
    QCOMPARE(s.m_strInputFile, CString("in.bin"));
    QCOMPARE(s.m_bSequenceNumbers, optionsOn ? TRUE : FALSE);
    QCOMPARE(s.m_bTextOnly, checksSaved ? TRUE : FALSE);
    QCOMPARE(s.m_bLineBreaks, checksSaved && optionsOn ? TRUE : FALSE);

    if (refusedID == 0) {
      QVERIFY(sink.m_shown.empty());
      return;
    }
    QCOMPARE(sink.m_shown.size(), std::size_t{1});
    QCOMPARE(sink.m_shown[0].nType, kRefusalFlags);
    if (message.isEmpty()) {
      QCOMPARE(sink.m_shown[0].nIDPrompt, UINT{AFX_IDP_PARSE_INT});
    } else {
      QCOMPARE(QString::fromStdString(sink.m_shown[0].strText), message);
    }
    // A disabled field cannot take the focus; an enabled one gets it.
    if (optionsOn || refusedID == IDC_FILE_SIZE) QCOMPARE(FocusedID(), refusedID);
  }

  void loadingWritesEveryMemberIntoItsControl() {
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);
    SetText(dlg, IDC_RECORD_LENGTH, "typed");
    GenerationSettings& s = dlg.m_settings;
    s.m_strOutputFile = "ﾃｽﾄ日本.bin";
    s.m_strInputFile = "/tmp/in.dat";
    s.m_bSequenceNumbers = TRUE;
    s.m_nSequenceLength = 32767;
    s.m_nSequencePosition = 12;
    s.m_nRecordLength = 1234;
    s.m_bTextOnly = TRUE;
    s.m_bLineBreaks = TRUE;
    s.m_nFileSize = -5;

    QVERIFY(dlg.UpdateData(FALSE));

    QCOMPARE(TextOf(dlg, IDC_OUTPUT_FILE), QStringLiteral("ﾃｽﾄ日本.bin"));
    QCOMPARE(TextOf(dlg, IDC_INPUT_FILE), QStringLiteral("/tmp/in.dat"));
    QCOMPARE(TextOf(dlg, IDC_SEQUENCE_LENGTH), QStringLiteral("32767"));
    QCOMPARE(TextOf(dlg, IDC_SEQUENCE_POSITION), QStringLiteral("12"));
    QCOMPARE(TextOf(dlg, IDC_RECORD_LENGTH), QStringLiteral("1234"));
    QCOMPARE(TextOf(dlg, IDC_FILE_SIZE), QStringLiteral("-5"));
    for (int nID : {IDC_SEQUENCE_NUMBERS, IDC_TEXT_ONLY, IDC_LINE_BREAKS}) QVERIFY(IsChecked(dlg, nID));
  }

  void historyKeepsSevenNamesNewestFirst_data() {
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("list");

    QTest::newRow("new names go on top") << QStringList{"a", "b", "c"} << QStringList{"c", "b", "a"};
    QTest::newRow("case ignored, the new spelling kept")
        << QStringList{"a.dat", "b.dat", "A.DAT"} << QStringList{"A.DAT", "b.dat"};
    QTest::newRow("the same name twice") << QStringList{"a", "a"} << QStringList{"a"};
    QTest::newRow("eight names keep the last seven") << QStringList{"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"}
                                                     << QStringList{"n8", "n7", "n6", "n5", "n4", "n3", "n2"};
    QTest::newRow("a name of a full list moves up, none leaves")
        << QStringList{"n1", "n2", "n3", "n4", "n5", "n6", "n7", "N3"}
        << QStringList{"N3", "n7", "n6", "n5", "n4", "n2", "n1"};
    QTest::newRow("a prefix is another name") << QStringList{"data.bin", "data"} << QStringList{"data", "data.bin"};
  }
  void historyKeepsSevenNamesNewestFirst() {
    QFETCH(QStringList, added);
    QFETCH(QStringList, list);
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);
    SetText(dlg, IDC_OUTPUT_FILE, "typed");

    CHistoryComboBox box;
    QVERIFY(box.Attach(dlg.GetDlgItem(IDC_OUTPUT_FILE)->m_hWnd));
    for (const QString& strName : added) {
      QCOMPARE(box.AddToHistory(strName.toUtf8().constData(), 8), 0);
    }
    box.Detach();

    QCOMPARE(HistoryOf(dlg), list);
    QCOMPARE(TextOf(dlg, IDC_OUTPUT_FILE), QStringLiteral("typed"));
  }

  void keysInTheForm_data() {
    QTest::addColumn<int>("focusID");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("generated");

    const int kCtrl = Qt::ControlModifier;
    const int kShift = Qt::ShiftModifier;
    QTest::newRow("Ctrl+G in the name box") << IDC_OUTPUT_FILE << int{Qt::Key_G} << kCtrl << 1;
    QTest::newRow("Ctrl+G in the size field") << IDC_FILE_SIZE << int{Qt::Key_G} << kCtrl << 1;
    QTest::newRow("Ctrl+G on a content button") << IDC_CONTENT_UNDEFINED << int{Qt::Key_G} << kCtrl << 1;
    QTest::newRow("Ctrl+G on a check box") << IDC_LINE_BREAKS << int{Qt::Key_G} << kCtrl << 1;
    QTest::newRow("Ctrl+G on a browse button") << IDC_BROWSE_OUTPUT << int{Qt::Key_G} << kCtrl << 1;
    QTest::newRow("Ctrl+Shift+G") << IDC_OUTPUT_FILE << int{Qt::Key_G} << (kCtrl | kShift) << 0;
    QTest::newRow("G alone") << IDC_FILE_SIZE << int{Qt::Key_G} << 0 << 0;
    QTest::newRow("Esc in the name box") << IDC_OUTPUT_FILE << int{Qt::Key_Escape} << 0 << 0;
    QTest::newRow("Esc in the size field") << IDC_FILE_SIZE << int{Qt::Key_Escape} << 0 << 0;
    QTest::newRow("Esc on a content button") << IDC_CONTENT_UNDEFINED << int{Qt::Key_Escape} << 0 << 0;
    QTest::newRow("Enter in the name box") << IDC_OUTPUT_FILE << int{Qt::Key_Return} << 0 << 0;
    QTest::newRow("Enter in the size field") << IDC_FILE_SIZE << int{Qt::Key_Return} << 0 << 0;
    QTest::newRow("Enter on a check box") << IDC_LINE_BREAKS << int{Qt::Key_Return} << 0 << 0;
    QTest::newRow("F1") << IDC_FILE_SIZE << int{Qt::Key_F1} << 0 << 0;
    QTest::newRow("Shift+F1") << IDC_FILE_SIZE << int{Qt::Key_F1} << kShift << 0;
  }
  void keysInTheForm() {
    QFETCH(int, focusID);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, generated);
    ScriptedSink sink;
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);

    PressIn(dlg, focusID, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(dlg.m_nGenerateCount, generated);
    QVERIFY2(dlg.IsWindowVisible(), "the key closed the form");
    QVERIFY(sink.m_shown.empty());
  }

  void escWithTheListDroppedDownKeepsTheForm() {
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);
    CWnd* pBox = dlg.GetDlgItem(IDC_OUTPUT_FILE);
    pBox->SendMessage(CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("old.bin"));
    auto* pCombo = qobject_cast<QComboBox*>(AfxWidgetOf(pBox->m_hWnd));
    QVERIFY(pCombo);
    pCombo->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget());

    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);

    QVERIFY(dlg.IsWindowVisible());
    QCOMPARE(dlg.m_nGenerateCount, 0);
    pCombo->hidePopup();
  }

  void generateMenuItemReachesTheCommand() {
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);
    QAction* pGenerate = MenuAction(dlg, QStringLiteral("生成(&G)"));
    QVERIFY(pGenerate);
    pGenerate->trigger();
    QCOMPARE(dlg.m_nGenerateCount, 1);
  }

  // Only the Cancel command ends the modal form: Esc and Enter before it change nothing.
  void modalFormEndsByCloseCommandsOnly_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("exit menu item") << "menu";
    QTest::newRow("close box") << "close";
  }
  void modalFormEndsByCloseCommandsOnly() {
    QFETCH(QString, way);
    ScriptedSink sink;
    TestGeneratorDlg dlg;
    bool bOpenAfterKeys = false;
    // Timers of the test's own, so that none outlives it.
    QTimer script;
    script.setSingleShot(true);
    QObject::connect(&script, &QTimer::timeout, [&] {
      QWidget* pWindow = AfxWidgetOf(dlg.m_hWnd);
      pWindow->activateWindow();
      if (!QTest::qWaitForWindowActive(pWindow)) return;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      bOpenAfterKeys = dlg.IsWindowVisible();
      if (way == "menu") {
        if (QAction* pExit = MenuAction(dlg, QStringLiteral("終了(&X)"))) pExit->trigger();
      } else {
        pWindow->close();
      }
    });
    script.start(0);
    // Should the script fail, this ends the dialog so that the test reports instead of hanging.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] { dlg.EndDialog(-2); });
    rescue.start(10000);

    const INT_PTR nResult = dlg.DoModal();

    QVERIFY(bOpenAfterKeys);
    QCOMPARE(nResult, INT_PTR{IDCANCEL});
    QCOMPARE(dlg.m_nGenerateCount, 0);
    QVERIFY(sink.m_shown.empty());
  }

  void layoutSpinsStepWithinTheirRanges_data() {
    QTest::addColumn<int>("buddyID");
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("mouse");  // the spin's arrow clicked instead of the arrow key
    QTest::addColumn<QString>("after");

    QTest::newRow("record length up") << IDC_RECORD_LENGTH << "5" << true << false << "6";
    QTest::newRow("record length stops at 1") << IDC_RECORD_LENGTH << "1" << false << false << "1";
    QTest::newRow("record length stops at 32767") << IDC_RECORD_LENGTH << "32767" << true << false << "32767";
    QTest::newRow("record length arrow up") << IDC_RECORD_LENGTH << "79" << true << true << "80";
    QTest::newRow("record length arrow down") << IDC_RECORD_LENGTH << "80" << false << true << "79";
    QTest::newRow("position down to 0") << IDC_SEQUENCE_POSITION << "1" << false << false << "0";
    QTest::newRow("position stops at 0") << IDC_SEQUENCE_POSITION << "0" << false << false << "0";
    QTest::newRow("position up, no grouping") << IDC_SEQUENCE_POSITION << "9999" << true << false << "10000";
    QTest::newRow("sequence length up to 32767") << IDC_SEQUENCE_LENGTH << "32766" << true << false << "32767";
    QTest::newRow("sequence length stops at 1") << IDC_SEQUENCE_LENGTH << "1" << false << false << "1";
  }
  void layoutSpinsStepWithinTheirRanges() {
    QFETCH(int, buddyID);
    QFETCH(QString, before);
    QFETCH(bool, up);
    QFETCH(bool, mouse);
    QFETCH(QString, after);
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);
    Click(dlg, IDC_SEQUENCE_NUMBERS);
    SetText(dlg, buddyID, before.toUtf8().constData());

    if (mouse) {
      const int nSpinID = buddyID == IDC_RECORD_LENGTH       ? IDC_RECORD_LENGTH_SPIN
                          : buddyID == IDC_SEQUENCE_POSITION ? IDC_SEQUENCE_POSITION_SPIN
                                                             : IDC_SEQUENCE_LENGTH_SPIN;
      // The upper half of the spin is its up arrow, the lower half its down arrow.
      QWidget* pSpin = WidgetOf(dlg, nSpinID);
      const QPoint at(pSpin->width() / 2, up ? pSpin->height() / 4 : pSpin->height() * 3 / 4);
      QWidget* pArrow = pSpin->childAt(at) ? pSpin->childAt(at) : pSpin;
      QTest::mouseClick(pArrow, Qt::LeftButton, {}, pArrow->mapFrom(pSpin, at));
    } else {
      PressIn(dlg, buddyID, up ? Qt::Key_Up : Qt::Key_Down);
    }

    QCOMPARE(TextOf(dlg, buddyID), after);
  }

  // The size spin keeps the default range, whose up arrow proposes a negative change, and writes
  // nothing into the size field itself; it proposes again at either end of that range.
  void sizeSpinProposesWithoutWriting() {
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);
    SetText(dlg, IDC_FILE_SIZE, "10");

    PressIn(dlg, IDC_FILE_SIZE, Qt::Key_Up);
    PressIn(dlg, IDC_FILE_SIZE, Qt::Key_Up);
    PressIn(dlg, IDC_FILE_SIZE, Qt::Key_Down);

    QCOMPARE(dlg.m_sizeSpinDeltas.size(), std::size_t{3});
    QVERIFY(dlg.m_sizeSpinDeltas[0] < 0);
    QVERIFY(dlg.m_sizeSpinDeltas[1] < 0);
    QVERIFY(dlg.m_sizeSpinDeltas[2] > 0);
    QCOMPARE(TextOf(dlg, IDC_FILE_SIZE), QStringLiteral("10"));
  }

  void browseFillsItsField_data() {
    QTest::addColumn<int>("buttonID");
    QTest::addColumn<QString>("typedOutput");
    QTest::addColumn<bool>("choose");
    QTest::addColumn<QString>("initialName");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("output");  // the fields afterwards
    QTest::addColumn<QString>("input");

    QTest::newRow("output from an empty name") << IDC_BROWSE_OUTPUT << "" << true << "" << 0x0004 << "/tmp/k/new.bin"
                                               << "old.dat";
    QTest::newRow("output replaced") << IDC_BROWSE_OUTPUT << "a.bin" << true << "a.bin" << 0x0004 << "/tmp/k/new.bin"
                                     << "old.dat";
    QTest::newRow("input starts from the output name")
        << IDC_BROWSE_INPUT << "out.bin" << true << "out.bin" << 0x1004 << "out.bin"
        << "/tmp/k/new.bin";
    QTest::newRow("cancelled output") << IDC_BROWSE_OUTPUT << "typed.bin" << false << "typed.bin" << 0x0004
                                      << "typed.bin"
                                      << "old.dat";
    QTest::newRow("cancelled input") << IDC_BROWSE_INPUT << "out.bin" << false << "out.bin" << 0x1004 << "out.bin"
                                     << "old.dat";
  }
  void browseFillsItsField() {
    QFETCH(int, buttonID);
    QFETCH(QString, typedOutput);
    QFETCH(bool, choose);
    QFETCH(QString, initialName);
    QFETCH(int, flags);
    QFETCH(QString, output);
    QFETCH(QString, input);
    ScriptedSink sink;
    ScriptedChooser chooser;
    chooser.m_bChoose = choose;
    chooser.m_strAnswer = "/tmp/k/new.bin";
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);
    Click(dlg, IDC_CONTENT_REPEAT);
    SetText(dlg, IDC_OUTPUT_FILE, typedOutput.toUtf8().constData());
    SetText(dlg, IDC_INPUT_FILE, "old.dat");

    Click(dlg, buttonID);

    QCOMPARE(chooser.m_requests.size(), std::size_t{1});
    const ScriptedChooser::Request& request = chooser.m_requests[0];
    QCOMPARE(request.bOpen, TRUE);
    QCOMPARE(QString::fromStdString(request.strInitialFileName), initialName);
    QCOMPARE(int(request.dwFlags), flags);
    QCOMPARE(request.pParent, static_cast<CWnd*>(&dlg));
    QCOMPARE(TextOf(dlg, IDC_OUTPUT_FILE), output);
    QCOMPARE(TextOf(dlg, IDC_INPUT_FILE), input);
    QCOMPARE(QString::fromStdString(dlg.m_settings.m_strOutputFile), output);
    QCOMPARE(QString::fromStdString(dlg.m_settings.m_strInputFile), input);
    QVERIFY(sink.m_shown.empty());
  }

  // The refusal is shown, the file dialog opens anyway, and the load after the choice writes the
  // members back over what was typed from the refused field on.
  void browseAfterARefusal() {
    ScriptedSink sink;
    ScriptedChooser chooser;
    chooser.m_strAnswer = "/tmp/k/x.bin";
    TestGeneratorDlg dlg;
    OpenMainForm(dlg);
    Click(dlg, IDC_SEQUENCE_NUMBERS);
    SetText(dlg, IDC_SEQUENCE_LENGTH, "0");
    SetText(dlg, IDC_RECORD_LENGTH, "70");
    SetText(dlg, IDC_FILE_SIZE, "77");

    Click(dlg, IDC_BROWSE_OUTPUT);

    QCOMPARE(sink.m_shown.size(), std::size_t{1});
    QCOMPARE(chooser.m_requests.size(), std::size_t{1});
    QCOMPARE(TextOf(dlg, IDC_OUTPUT_FILE), QStringLiteral("/tmp/k/x.bin"));
    QCOMPARE(TextOf(dlg, IDC_SEQUENCE_LENGTH), QStringLiteral("0"));
    QCOMPARE(TextOf(dlg, IDC_RECORD_LENGTH), QStringLiteral("1"));
    QCOMPARE(TextOf(dlg, IDC_FILE_SIZE), QStringLiteral("0"));
  }
};

QTEST_MAIN(GeneratorDlgTest)
#include "GeneratorDlgTest.moc"
