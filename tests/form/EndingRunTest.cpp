#include <csignal>
#include <filesystem>

#include <QApplication>
#include <QtTest>

#include "form/CGeneratorDlg.h"
#include "platform/window/CWinApp.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/qt/EndingSignals.h"
#include "res/ProgramResources.h"
#include "res/resource.h"
#include "tests/form/FormTestSupport.h"
#include "tests/support/TempDir.h"

// A program ends once: this story runs in a process of its own.

namespace {

// Says No to every question, as the window's own message boxes do while the program ends.
class RefusingSink : public CMessageSink {
 public:
  RefusingSink() : m_pPrevious(AfxSetMessageSink(this)) {}
  ~RefusingSink() override { AfxSetMessageSink(m_pPrevious); }

  int Show(UINT nIDPrompt, UINT nType, const CString& /*strText*/) override {
    m_ids << static_cast<int>(nIDPrompt);
    return (nType & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
  }

  QList<int> m_ids;

 private:
  CMessageSink* m_pPrevious;
};

}  // namespace

class EndingRunTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { AfxSetResourceModule(&ProgramResources()); }

  // Undefined content processes no messages: the signal that came while the file was sized is
  // heard after sizing, and the run's file goes without anybody's answer.
  void signalDuringARunWithoutStepsDeletesItsFile() {
    CWinApp app;
    const EndingSignals endingSignals;
    RefusingSink sink;
    TempDir dir;
    const std::string strOut = dir.Path("undefined.bin");
    CGeneratorDlg dlg;
    QVERIFY(dlg.Create(IDD_GENERATOR_DIALOG));
    QWidget* pWindow = AfxWidgetOf(dlg.m_hWnd);
    pWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pWindow));
    SetText(dlg, IDC_OUTPUT_FILE, strOut.c_str());
    SetText(dlg, IDC_FILE_SIZE, "10485760");

    std::raise(SIGTERM);  // waits for the program: no event loop runs until the run is over
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);

    QCOMPARE(AfxEndingSignal(), SIGTERM);
    QCOMPARE(sink.m_ids, QList<int>{IDS_CANCELLED_DELETE});
    QVERIFY2(!std::filesystem::exists(strOut), "the partial file stayed");
    QVERIFY2(!dlg.IsWindowVisible(), "the main window was not closed");
  }
};

QTEST_MAIN(EndingRunTest)
#include "EndingRunTest.moc"
