#include <QToolButton>
#include <QtTest>

#include "form/CGeneratorDlg.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowMessages.h"
#include "res/ProgramResources.h"
#include "res/resource.h"
#include "tests/form/FormTestSupport.h"

namespace {

// Replaces the size field's text as a person does: into the field, select all, type.
void TypeSize(CGeneratorDlg& dlg, const QString& strText) {
  dlg.GotoDlgCtrl(dlg.GetDlgItem(IDC_FILE_SIZE));
  QWidget* pEdit = WidgetOf(dlg, IDC_FILE_SIZE);
  QTest::keyClick(pEdit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(pEdit, Qt::Key_Delete);
  QTest::keyClicks(pEdit, strText);
}

QToolButton* ArrowOf(const CGeneratorDlg& dlg, bool bUp) {
  for (QToolButton* pButton : WidgetOf(dlg, IDC_FILE_SIZE_SPIN)->findChildren<QToolButton*>()) {
    if (pButton->arrowType() == (bUp ? Qt::UpArrow : Qt::DownArrow)) return pButton;
  }
  return nullptr;
}

}  // namespace

class SizeFieldTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { AfxSetResourceModule(&ProgramResources()); }
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), qPrintable(VisibleWindows().join(", "))); }

  // Typed, or written into the field as a step or a load does.
  void readoutFollowsTheFieldsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("readout");
    QTest::newRow("below a kilobyte") << "1023" << true << "";
    QTest::newRow("one kilobyte") << "1024" << true << "(1KB)";
    QTest::newRow("grouped kilobytes") << "1048575" << true << "(1,023KB)";
    QTest::newRow("digits then letters") << "2048abc" << true << "(2KB)";
    QTest::newRow("a blank first") << " 2048" << true << "(2KB)";
    QTest::newRow("plus sign") << "+4096" << true << "(4KB)";
    QTest::newRow("negative") << "-5000" << true << "";
    QTest::newRow("no number") << "abc" << true << "";
    QTest::newRow("kilobytes and megabytes") << "123456789" << true << "(120,563KB , 117MB)";
    QTest::newRow("largest size") << "2147483647" << true << "(2,097,151KB , 2,047MB)";
    QTest::newRow("beyond 32 bits reads as the largest") << "4294967297" << true << "(2,097,151KB , 2,047MB)";
  }
  void readoutFollowsTheFieldsText() {
    QFETCH(QString, text);
    QFETCH(bool, typed);
    QFETCH(QString, readout);
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    if (typed)
      TypeSize(dlg, text);
    else
      SetText(dlg, IDC_FILE_SIZE, text.toUtf8().constData());
    QCOMPARE(TextOf(dlg, IDC_FILE_SIZE), text);
    QCOMPARE(TextOf(dlg, IDC_SIZE_READOUT), readout);
  }

  void readoutChangesWithEachKeystroke() {
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    TypeSize(dlg, "104857");
    QCOMPARE(TextOf(dlg, IDC_SIZE_READOUT), QStringLiteral("(102KB)"));
    QTest::keyClick(WidgetOf(dlg, IDC_FILE_SIZE), Qt::Key_6);
    QCOMPARE(TextOf(dlg, IDC_SIZE_READOUT), QStringLiteral("(1,024KB , 1MB)"));
    QTest::keyClick(WidgetOf(dlg, IDC_FILE_SIZE), Qt::Key_Backspace);
    QCOMPARE(TextOf(dlg, IDC_SIZE_READOUT), QStringLiteral("(102KB)"));
    TypeSize(dlg, "");
    QCOMPARE(TextOf(dlg, IDC_SIZE_READOUT), QString());
  }

  // The spin's up arrow and the Up key in the field make the size one byte larger, the down
  // arrow and the Down key one byte smaller; the field then holds plain digits.
  void steppingByArrowAndKey_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("readout");
    const struct {
      const char* pszName;
      const char* pszBefore;
      bool bUp;
      const char* pszAfter;
      const char* pszReadout;
    } steps[] = {
        {"0 down stays", "0", false, "0", ""},
        {"0 up", "0", true, "1", ""},
        {"1 down", "1", false, "0", ""},
        {"1023 up crosses a kilobyte", "1023", true, "1024", "(1KB)"},
        {"largest up stays", "2147483647", true, "2147483647", "(2,097,151KB , 2,047MB)"},
        {"no number up", "abc", true, "1", ""},
        {"leading zeros go", "007", true, "8", ""},
        {"trailing letters go", "2048abc", false, "2047", "(1KB)"},
        {"negative down stays", "-5", false, "-5", ""},
        {"negative up", "-5", true, "-4", ""},
    };
    for (const auto& step : steps) {
      for (const char* pszWay : {"arrow", "key"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 by %2").arg(step.pszName, pszWay)))
            << step.pszBefore << step.bUp << step.pszAfter << step.pszReadout;
      }
    }
  }
  void steppingByArrowAndKey() {
    QFETCH(QString, before);
    QFETCH(bool, up);
    QFETCH(QString, after);
    QFETCH(QString, readout);
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    SetText(dlg, IDC_FILE_SIZE, before.toUtf8().constData());
    if (QString(QTest::currentDataTag()).endsWith("arrow")) {
      QToolButton* pArrow = ArrowOf(dlg, up);
      QVERIFY(pArrow);
      QTest::mouseClick(pArrow, Qt::LeftButton);
    } else {
      dlg.GotoDlgCtrl(dlg.GetDlgItem(IDC_FILE_SIZE));
      QTest::keyClick(WidgetOf(dlg, IDC_FILE_SIZE), up ? Qt::Key_Up : Qt::Key_Down);
    }
    QCOMPARE(TextOf(dlg, IDC_FILE_SIZE), after);
    QCOMPARE(TextOf(dlg, IDC_SIZE_READOUT), readout);
  }

  void onlyTheSignOfAProposalCounts_data() {
    QTest::addColumn<int>("iDelta");
    QTest::addColumn<QString>("after");
    QTest::newRow("+5 is one byte down") << 5 << "99";
    QTest::newRow("-20 is one byte up") << -20 << "101";
    QTest::newRow("0 leaves the size") << 0 << "100";
  }
  void onlyTheSignOfAProposalCounts() {
    QFETCH(int, iDelta);
    QFETCH(QString, after);
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    SetText(dlg, IDC_FILE_SIZE, " +0100");
    NMUPDOWN notify;
    notify.hdr.hwndFrom = dlg.GetDlgItem(IDC_FILE_SIZE_SPIN)->m_hWnd;
    notify.hdr.idFrom = IDC_FILE_SIZE_SPIN;
    notify.hdr.code = UDN_DELTAPOS;
    notify.iDelta = iDelta;
    const LRESULT nResult = dlg.SendMessage(WM_NOTIFY, IDC_FILE_SIZE_SPIN, reinterpret_cast<LPARAM>(&notify));
    QCOMPARE(nResult, LRESULT{0});
    QCOMPARE(TextOf(dlg, IDC_FILE_SIZE), after);
  }

  // The load writes the size field after the readout's own step, so the readout that the size
  // brings about is what stays; a save then takes that text into the member.
  void exchangeLoadsTheReadoutOfTheSize() {
    CGeneratorDlg dlg;
    OpenMainForm(dlg);
    QCOMPARE(TextOf(dlg, IDC_SIZE_READOUT), QString());
    dlg.m_settings.m_nFileSize = 1073741824;
    dlg.m_strSizeReadout = "stale";
    QVERIFY(dlg.UpdateData(FALSE));
    QCOMPARE(TextOf(dlg, IDC_FILE_SIZE), QStringLiteral("1073741824"));
    QCOMPARE(TextOf(dlg, IDC_SIZE_READOUT), QStringLiteral("(1,048,576KB , 1,024MB)"));
    QVERIFY(dlg.UpdateData(TRUE));
    QCOMPARE(QString::fromStdString(dlg.m_strSizeReadout), QStringLiteral("(1,048,576KB , 1,024MB)"));
  }
};

QTEST_MAIN(SizeFieldTest)
#include "SizeFieldTest.moc"
