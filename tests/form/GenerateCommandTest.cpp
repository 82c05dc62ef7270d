#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "form/CGeneratorDlg.h"
#include "platform/window/CWinApp.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/qt/QtMessageSink.h"
#include "res/ProgramResources.h"
#include "res/resource.h"
#include "tests/form/FormTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

struct Answered {
  UINT nIDPrompt;
  UINT nType;
  CString strText;
  int nFocusID;  // the control that had the focus when the box came up
};

// Records every message box with the focus of that moment; answers a question from the script,
// Yes when the script says nothing, and OK to everything else.
class AnsweringSink : public CMessageSink {
 public:
  AnsweringSink() : m_pPrevious(AfxSetMessageSink(this)) {}
  ~AnsweringSink() override { AfxSetMessageSink(m_pPrevious); }

  int Show(UINT nIDPrompt, UINT nType, const CString& strText) override {
    m_shown.push_back({nIDPrompt, nType, strText, FocusedID()});
    if ((nType & MB_TYPEMASK) != MB_YESNO) return IDOK;
    const auto answer = m_answers.find(nIDPrompt);
    return answer == m_answers.end() ? IDYES : answer->second;
  }

  QList<int> IDs() const {
    QList<int> ids;
    for (const Answered& shown : m_shown) ids << static_cast<int>(shown.nIDPrompt);
    return ids;
  }

  std::map<UINT, int> m_answers;
  std::vector<Answered> m_shown;

 private:
  CMessageSink* m_pPrevious;
};

constexpr UINT kRefusal = MB_OK | MB_ICONEXCLAMATION;
constexpr int kFieldAtStart = IDC_BROWSE_OUTPUT;  // where the focus is when Ctrl+G is pressed

// Ctrl+G as a person presses it, in a control that is never a refusal's field.
void PressGenerate(CGeneratorDlg& dlg) {
  QWidget* pWindow = AfxWidgetOf(dlg.m_hWnd);
  // Offscreen, activation does not come back by itself once a clicked progress window is gone.
  QApplication::setActiveWindow(pWindow);
  QVERIFY(QTest::qWaitForWindowActive(pWindow));
  dlg.GotoDlgCtrl(dlg.GetDlgItem(kFieldAtStart));
  QCOMPARE(FocusedID(), kFieldAtStart);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
}

void Click(const CWnd& dlg, int nID) { dlg.GetDlgItem(nID)->SendMessage(BM_CLICK); }

// "1033=name" writes name into control 1033; "%DIR%" stands for the test's folder.
void Fill(const CWnd& dlg, const QStringList& texts, const TempDir& dir) {
  for (const QString& entry : texts) {
    const int nEqual = entry.indexOf('=');
    QString strText = entry.mid(nEqual + 1);
    strText.replace("%DIR%", QString::fromStdString(dir.Root().string()));
    dlg.GetDlgItem(entry.left(nEqual).toInt())->SetWindowText(strText.toStdString());
  }
}

QStringList HistoryOf(const CWnd& dlg) {
  CWnd* pBox = dlg.GetDlgItem(IDC_OUTPUT_FILE);
  QStringList names;
  const LRESULT nCount = pBox->SendMessage(CB_GETCOUNT);
  for (LRESULT i = 0; i < nCount; ++i) {
    CString strItem(static_cast<std::size_t>(pBox->SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(i)) + 1), '\0');
    pBox->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(strItem.data()));
    names << QString::fromUtf8(strItem.c_str());
  }
  return names;
}

// Clicks Cancel in the progress window as soon as it is up, from inside the run's own message
// processing. The timer belongs to the test, so no click outlives it.
class CancelWhenUp {
 public:
  CancelWhenUp() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      for (QWidget* pWindow : QApplication::topLevelWidgets()) {
        if (!pWindow->isVisible() || pWindow->windowTitle() != QStringLiteral("実行中")) continue;
        for (QAbstractButton* pButton : pWindow->findChildren<QAbstractButton*>()) {
          if (!pButton->text().startsWith(QStringLiteral("ｷｬﾝｾﾙ"))) continue;
          m_timer.stop();
          QTest::mouseClick(pButton, Qt::LeftButton);
          m_bClicked = true;
          return;
        }
      }
    });
    m_timer.start(0);
  }
  bool m_bClicked = false;

 private:
  QTimer m_timer;
};

QByteArray Bytes(const std::string& strPath) { return QByteArray::fromStdString(TempDir::Read(strPath)); }

}  // namespace

class GenerateCommandTest : public QObject {
  Q_OBJECT

  CWinApp m_app;  // the wait cursor of the runs

 private slots:
  void initTestCase() { AfxSetResourceModule(&ProgramResources()); }
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), qPrintable(VisibleWindows().join(", "))); }

  // The first fault in the fixed order is the one reported, with the focus where the command
  // puts it (0: left where it was); nothing reaches the disk.
  void firstFaultInOrderIsReported_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("nIDMessage");
    QTest::addColumn<int>("nFocusID");

    const QString out = "1033=%DIR%/out.bin";
    QTest::newRow("empty name before a negative size")
        << QList<int>{} << QStringList{"1033=", "1004=-5"} << IDS_NO_FILE_NAME << IDC_OUTPUT_FILE;
    QTest::newRow("size 0 before an empty input name")
        << QList<int>{IDC_CONTENT_REPEAT} << QStringList{out, "1004=0", "1002="} << IDS_BAD_FILE_SIZE << IDC_FILE_SIZE;
    QTest::newRow("empty input name before a bad layout")
        << QList<int>{IDC_CONTENT_REPEAT, IDC_SEQUENCE_NUMBERS}
        << QStringList{out, "1004=10", "1002=", "1026=10", "1025=7", "1028=4"} << IDS_NO_FILE_NAME << IDC_INPUT_FILE;
    QTest::newRow("missing input file") << QList<int>{IDC_CONTENT_REPEAT}
                                        << QStringList{out, "1004=10", "1002=%DIR%/none.bin"} << IDS_NO_INPUT_FILE << 0;
    QTest::newRow("input names a folder")
        << QList<int>{IDC_CONTENT_REPEAT} << QStringList{out, "1004=10", "1002=%DIR%"} << IDS_IS_FOLDER << 0;
    QTest::newRow("empty input file") << QList<int>{IDC_CONTENT_REPEAT}
                                      << QStringList{out, "1004=10", "1002=%DIR%/empty.bin"} << IDS_INPUT_EMPTY << 0;
    QTest::newRow("bad layout before the question about an existing file")
        << QList<int>{IDC_SEQUENCE_NUMBERS}
        << QStringList{"1033=%DIR%/existing.bin", "1004=10", "1026=10", "1025=7", "1028=4"} << IDS_BAD_SEQUENCE_LAYOUT
        << IDC_SEQUENCE_LENGTH;
    QTest::newRow("output names a folder: no question")
        << QList<int>{} << QStringList{"1033=%DIR%", "1004=10"} << IDS_IS_FOLDER << 0;
    // The exchange refuses first, with its own message (from the string table's format, ID 0).
    QTest::newRow("exchange refusal before an empty name")
        << QList<int>{IDC_SEQUENCE_NUMBERS} << QStringList{"1033=", "1004=-5", "1028=0"} << 0 << IDC_SEQUENCE_LENGTH;
  }
  void firstFaultInOrderIsReported() {
    QFETCH(QList<int>, clicks);
    QFETCH(QStringList, texts);
    QFETCH(int, nIDMessage);
    QFETCH(int, nFocusID);
    TempDir dir;
    dir.Write("empty.bin", "");
    const std::string strExisting = dir.Write("existing.bin", "keep");
    AnsweringSink sink;
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    for (int nID : clicks) Click(dlg, nID);
    Fill(dlg, texts, dir);

    PressGenerate(dlg);

    QCOMPARE(sink.IDs(), QList<int>{nIDMessage});
    QCOMPARE(sink.m_shown[0].nType, kRefusal);
    QCOMPARE(sink.m_shown[0].nFocusID, nFocusID == 0 ? kFieldAtStart : nFocusID);
    QCOMPARE(FocusedID(), nFocusID == 0 ? kFieldAtStart : nFocusID);
    QVERIFY(!std::filesystem::exists(dir.Path("out.bin")));
    QCOMPARE(TempDir::Read(strExisting), std::string("keep"));
    QVERIFY2(HistoryOf(dlg).isEmpty(), "a refusal adds no name to the history");
  }

  void layoutIsNotComparedWithSequenceNumbersOff() {
    TempDir dir;
    AnsweringSink sink;
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    Fill(dlg, {"1033=%DIR%/out.bin", "1004=10", "1026=10", "1025=7", "1028=4"}, dir);
    PressGenerate(dlg);
    QCOMPARE(sink.IDs(), QList<int>{IDS_GENERATED});
    QCOMPARE(std::filesystem::file_size(dir.Path("out.bin")), std::uintmax_t{10});
  }

  void existingFileIsReplacedOnlyAfterYes_data() {
    QTest::addColumn<int>("nAnswer");
    QTest::newRow("Yes: replaced") << IDYES;
    QTest::newRow("No: untouched") << IDNO;
  }
  void existingFileIsReplacedOnlyAfterYes() {
    QFETCH(int, nAnswer);
    TempDir dir;
    const std::string strPath = dir.Write("existing.bin", "old content");
    AnsweringSink sink;
    sink.m_answers[IDS_OVERWRITE] = nAnswer;
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    Click(dlg, IDC_CONTENT_FILL);
    Click(dlg, IDC_FILL_ZERO);
    Fill(dlg, {"1033=" + QString::fromStdString(strPath), "1004=5"}, dir);

    PressGenerate(dlg);

    QCOMPARE(sink.m_shown[0].nIDPrompt, UINT{IDS_OVERWRITE});
    QCOMPARE(sink.m_shown[0].nType, MB_YESNO | MB_ICONEXCLAMATION);
    if (nAnswer == IDYES) {
      QCOMPARE(sink.IDs(), (QList<int>{IDS_OVERWRITE, IDS_GENERATED}));
      QCOMPARE(TempDir::Read(strPath), std::string("00000"));
      QCOMPARE(HistoryOf(dlg), QStringList{QString::fromStdString(strPath)});
    } else {
      QCOMPARE(sink.IDs(), QList<int>{IDS_OVERWRITE});
      QCOMPARE(TempDir::Read(strPath), std::string("old content"));
      QVERIFY2(HistoryOf(dlg).isEmpty(), "No runs nothing and adds no name");
    }
  }

  // Each content mode writes its real file; the outcome message follows and the name goes on
  // top of the history list.
  void eachContentModeWritesItsFile_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("content");

    QTest::newRow("undefined") << QList<int>{} << QStringList{"1004=70000"} << "length";
    QTest::newRow("fill with spaces") << QList<int>{IDC_CONTENT_FILL, IDC_FILL_SPACE} << QStringList{"1004=65537"}
                                      << "spaces";
    QTest::newRow("random bytes") << QList<int>{IDC_CONTENT_RANDOM} << QStringList{"1004=200000"} << "all values";
    QTest::newRow("random text with line breaks every 78")
        << QList<int>{IDC_CONTENT_RANDOM, IDC_TEXT_ONLY, IDC_LINE_BREAKS} << QStringList{"1004=100000", "1026=78"}
        << "text lines";
    QTest::newRow("input repeated") << QList<int>{IDC_CONTENT_REPEAT} << QStringList{"1004=25", "1002=%DIR%/input.bin"}
                                    << "repeat";
    QTest::newRow("NUL records with numbers and line breaks")
        << QList<int>{IDC_CONTENT_FILL, IDC_SEQUENCE_NUMBERS, IDC_LINE_BREAKS}
        << QStringList{"1004=30", "1026=10", "1025=2", "1028=3"} << "records";
  }
  void eachContentModeWritesItsFile() {
    QFETCH(QList<int>, clicks);
    QFETCH(QStringList, texts);
    QFETCH(QString, content);
    TempDir dir;
    dir.Write("input.bin", "0123456789");
    const std::string strOut = dir.Path("出力.bin");
    AnsweringSink sink;
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    for (int nID : clicks) Click(dlg, nID);
    Fill(dlg, texts << "1033=" + QString::fromStdString(strOut), dir);

    PressGenerate(dlg);

    QCOMPARE(sink.IDs(), QList<int>{IDS_GENERATED});
    QCOMPARE(sink.m_shown[0].nType, MB_OK | MB_ICONINFORMATION);
    QCOMPARE(HistoryOf(dlg), QStringList{QString::fromStdString(strOut)});
    QVERIFY2(dlg.IsWindowEnabled(), "the form takes commands again after the run");
    const QByteArray bytes = Bytes(strOut);
    if (content == "length") QCOMPARE(bytes.size(), 70000);
    if (content == "spaces") QCOMPARE(bytes, QByteArray(65537, ' '));
    if (content == "all values") {
      QCOMPARE(bytes.size(), 200000);
      std::vector<bool> seen(256);
      for (char ch : bytes) seen[static_cast<unsigned char>(ch)] = true;
      QVERIFY2(std::count(seen.begin(), seen.end(), true) == 256, "random bytes take every value");
    }
    if (content == "text lines") {
      QCOMPARE(bytes.size(), 100000);
      for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i % 80 == 78)
          QVERIFY2(b == '\r', qPrintable(QString::number(i)));
        else if (i % 80 == 79)
          QVERIFY2(b == '\n', qPrintable(QString::number(i)));
        else
          QVERIFY2((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF), qPrintable(QString::number(i)));
      }
    }
    if (content == "repeat") QCOMPARE(bytes, QByteArray("0123456789012345678901234"));
    if (content == "records") {
      const QByteArray nul2(2, '\0');
      const QByteArray nul5(5, '\0');
      QCOMPARE(bytes, nul2 + "001" + nul5 + "\r\n" + nul2 + "002" + nul5 + "\r\n" + nul2 + "003" + QByteArray(1, '\0'));
    }
  }

  void fillCharacterComesFromItsButtonsAtTheRun() {
    TempDir dir;
    AnsweringSink sink;
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    Click(dlg, IDC_CONTENT_FILL);
    Click(dlg, IDC_FILL_SPACE);
    QCOMPARE(dlg.m_settings.m_chFill, '\0');  // a click changes no member
    Click(dlg, IDC_FILL_ZERO);
    Fill(dlg, {"1033=%DIR%/zeros.bin", "1004=4"}, dir);
    PressGenerate(dlg);
    QCOMPARE(dlg.m_settings.m_chFill, '0');
    QCOMPARE(TempDir::Read(dir.Path("zeros.bin")), std::string("0000"));
  }

  void cancelFromTheProgressWindowAsksAboutThePartialFile_data() {
    QTest::addColumn<int>("nAnswer");
    QTest::newRow("Yes: deleted") << IDYES;
    QTest::newRow("No: kept at its full length") << IDNO;
  }
  void cancelFromTheProgressWindowAsksAboutThePartialFile() {
    QFETCH(int, nAnswer);
    TempDir dir;
    const std::string strOut = dir.Path("big.bin");
    AnsweringSink sink;
    sink.m_answers[IDS_CANCELLED_DELETE] = nAnswer;
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    Click(dlg, IDC_CONTENT_FILL);
    Fill(dlg, {"1033=" + QString::fromStdString(strOut), "1004=67108864"}, dir);
    CancelWhenUp cancel;

    PressGenerate(dlg);

    QVERIFY(cancel.m_bClicked);
    QCOMPARE(sink.IDs(), QList<int>{IDS_CANCELLED_DELETE});
    QCOMPARE(sink.m_shown[0].nType, MB_YESNO | MB_ICONHAND);
    if (nAnswer == IDYES) {
      QVERIFY(!std::filesystem::exists(strOut));
    } else {
      QCOMPARE(std::filesystem::file_size(strOut), std::uintmax_t{67108864});
    }
    QCOMPARE(HistoryOf(dlg), QStringList{QString::fromStdString(strOut)});
    QVERIFY(dlg.IsWindowEnabled());
  }

  // Success, refusal, cancel, failure and the answer No, in turn, on one form.
  void historyFollowsEveryRunAndNoRefusal() {
    TempDir dir;
    const QString a = QString::fromStdString(dir.Path("a.bin"));
    const QString b = QString::fromStdString(dir.Path("b.bin"));
    const QString c = QString::fromStdString(dir.Path("c.bin"));
    const QString d = QString::fromStdString(dir.Path("no folder/d.bin"));
    AnsweringSink sink;
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    Click(dlg, IDC_CONTENT_FILL);

    Fill(dlg, {"1033=" + a, "1004=10"}, dir);
    PressGenerate(dlg);
    QCOMPARE(HistoryOf(dlg), QStringList{a});

    Fill(dlg, {"1033=" + b, "1004=0"}, dir);
    PressGenerate(dlg);
    QCOMPARE(sink.IDs().last(), IDS_BAD_FILE_SIZE);
    QCOMPARE(HistoryOf(dlg), QStringList{a});

    sink.m_answers[IDS_CANCELLED_DELETE] = IDYES;
    Fill(dlg, {"1033=" + c, "1004=67108864"}, dir);
    {
      CancelWhenUp cancel;
      PressGenerate(dlg);
      QVERIFY(cancel.m_bClicked);
    }
    QCOMPARE(HistoryOf(dlg), (QStringList{c, a}));

    Fill(dlg, {"1033=" + d, "1004=10"}, dir);
    PressGenerate(dlg);
    QCOMPARE(sink.m_shown.back().nIDPrompt, UINT{0});  // the file error's own report
    QCOMPARE(sink.m_shown.back().nType & MB_ICONMASK, MB_ICONEXCLAMATION);
    QCOMPARE(HistoryOf(dlg), (QStringList{d, c, a}));

    sink.m_answers[IDS_OVERWRITE] = IDNO;
    Fill(dlg, {"1033=" + a, "1004=10"}, dir);
    PressGenerate(dlg);
    QCOMPARE(sink.IDs().last(), IDS_OVERWRITE);
    QCOMPARE(HistoryOf(dlg), (QStringList{d, c, a}));
  }

  // The outcome's real message box owns its keys: Ctrl+G there starts no second run inside it,
  // and Enter closes it.
  void keysInTheOutcomeBoxAreTheBoxs() {
    TempDir dir;
    QtMessageSink boxes;
    CMessageSink* pPrevious = AfxSetMessageSink(&boxes);
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    Fill(dlg, {"1033=%DIR%/out.bin", "1004=10"}, dir);
    QStringList seen;
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
      auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!pBox || !pBox->isVisible()) return;
      seen << pBox->text();
      // Each key from a timer of its own, so that this one still ticks in whatever loop it starts.
      if (seen.size() > 4) {
        pBox->reject();  // the keys never reach it: end the test rather than hang
        return;
      }
      const bool bFirst = seen.size() == 1;
      QTimer::singleShot(0, pBox, [pBox, bFirst] {
        if (bFirst)
          QTest::keyClick(pBox, Qt::Key_G, Qt::ControlModifier);
        else
          QTest::keyClick(pBox, Qt::Key_Return);
      });
    });
    script.start(50);

    PressGenerate(dlg);
    script.stop();
    AfxSetMessageSink(pPrevious);

    const QString generated = QStringLiteral("ﾌｧｲﾙを生成しました｡");
    QCOMPARE(seen.join(" | "), QStringList({generated, generated}).join(" | "));
    QVERIFY2(!QApplication::activeModalWidget(), "Enter closed the box");
    QCOMPARE(HistoryOf(dlg), QStringList{QString::fromStdString(dir.Path("out.bin"))});
  }
};

QTEST_MAIN(GenerateCommandTest)
#include "GenerateCommandTest.moc"
