#include <new>

#include <QTimer>
#include <QtTest>

#include "engine/BuildOutputFile.h"
#include "engine/ContentMode.h"
#include "engine/GenerationSettings.h"
#include "form/CGeneratorDlg.h"
#include "form/CProgressDlg.h"
#include "platform/messages/CCmdTarget.h"
#include "platform/runtime/RunTime.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowMessages.h"
#include "res/ProgramResources.h"
#include "res/resource.h"
#include "tests/form/FormTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

int BarPosition(const CWnd& dlg) {
  // The bar answers a new position with its previous one; the probe puts it back.
  CWnd* pBar = dlg.GetDlgItem(IDC_PROGRESS_BAR);
  const LRESULT nPosition = pBar->SendMessage(PBM_SETPOS, 0);
  pBar->SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPosition));
  return static_cast<int>(nPosition);
}

// A main window for the progress window to belong to, up and active.
void ActivateProgress(const CProgressDlg& progress) {
  QWidget* pWindow = AfxWidgetOf(progress.m_hWnd);
  pWindow->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(pWindow));
}

constexpr int kActingStep = CProgressMeter::kStepThrottle + 1;

// Runs out of memory while it lets the user be heard, with the run under way.
class OutOfMemoryProgressDlg : public CProgressDlg {
 public:
  using CProgressDlg::CProgressDlg;

 protected:
  void ProcessMessages(LONGLONG nPos) override {
    CProgressDlg::ProcessMessages(nPos);
    throw std::bad_alloc();
  }
};

// A run of fill content long enough for Step to act.
BOOL RunOutOfMemory(CWnd& owner, const TempDir& dir) {
  GenerationSettings settings;
  settings.m_nContentMode = ContentFillCharacter;
  settings.m_strOutputFile = dir.Path("out.bin");
  settings.m_nFileSize = 4 * kActingStep;
  CCmdTarget app;
  try {
    OutOfMemoryProgressDlg progress(&owner);
    BuildOutputFile(settings, progress, app, crt::ProcessStream());
  } catch (const std::bad_alloc&) {
    return TRUE;
  }
  return FALSE;
}

}  // namespace

class ProgressDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { AfxSetResourceModule(&ProgramResources()); }
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), qPrintable(VisibleWindows().join(", "))); }

  void showsTheTemplateUntilTheFirstStart() {
    CGeneratorDlg owner;
    OpenMainForm(owner);
    CProgressDlg progress(&owner);
    progress.m_nTotal = 1000000;

    progress.CreateProgressWindow();

    QVERIFY(progress.IsWindowVisible());
    QCOMPARE(AfxWidgetOf(progress.m_hWnd)->windowTitle(), QStringLiteral("実行中"));
    QCOMPARE(TextOf(progress, IDC_PROGRESS_CAPTION), QStringLiteral("ﾌｧｲﾙの内容を設定中です..."));
    QCOMPARE(TextOf(progress, IDC_PROGRESS_PERCENT), QStringLiteral("100%"));

    progress.Start("連番･改行を設定中です...");
    QCOMPARE(TextOf(progress, IDC_PROGRESS_CAPTION), QStringLiteral("連番･改行を設定中です..."));
    QCOMPARE(TextOf(progress, IDC_PROGRESS_PERCENT), QStringLiteral("0%"));
    QCOMPARE(BarPosition(progress), 0);
    progress.DestroyProgressWindow();
  }

  void stepsShowTheRisingPercentage_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QString>("percentText");
    QTest::addColumn<int>("bar");

    QTest::newRow("within the throttle: still 0%") << 1000000 << QList<int>{0, 65536} << "0%" << 0;
    QTest::newRow("first acting step") << 1000000 << QList<int>{65536, 131072} << "13%" << 13;
    QTest::newRow("half of the largest size") << 2147483647 << QList<int>{1073741824} << "50%" << 50;
    QTest::newRow("near the end of the largest size")
        << 2147483647 << QList<int>{1073741824, 2147418112} << "99%" << 99;
  }
  void stepsShowTheRisingPercentage() {
    QFETCH(int, total);
    QFETCH(QList<int>, positions);
    QFETCH(QString, percentText);
    QFETCH(int, bar);
    CGeneratorDlg owner;
    OpenMainForm(owner);
    CProgressDlg progress(&owner);
    progress.m_nTotal = total;
    progress.CreateProgressWindow();
    progress.Start("ﾌｧｲﾙの内容を設定中です...");

    for (int nPos : positions) QCOMPARE(progress.Step(nPos), FALSE);

    QCOMPARE(TextOf(progress, IDC_PROGRESS_PERCENT), percentText);
    QCOMPARE(BarPosition(progress), bar);
    progress.Finish();
    QCOMPARE(TextOf(progress, IDC_PROGRESS_PERCENT), QStringLiteral("100%"));
    QCOMPARE(BarPosition(progress), 100);
    progress.DestroyProgressWindow();
  }

  // The request is heard inside the acting Step that processes it, which answers it at once; the
  // window stays up for the run to take down.
  void cancelRequests_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("Cancel button clicked") << "click";
    QTest::newRow("Esc") << "escape";
    QTest::newRow("close box") << "close";
  }
  void cancelRequests() {
    QFETCH(QString, way);
    CGeneratorDlg owner;
    OpenMainForm(owner);
    CProgressDlg progress(&owner);
    progress.m_nTotal = 10000000;
    progress.CreateProgressWindow();
    ActivateProgress(progress);
    progress.Start("ﾌｧｲﾙの内容を設定中です...");
    QWidget* pWindow = AfxWidgetOf(progress.m_hWnd);
    QWidget* pButton = WidgetOf(progress, IDC_PROGRESS_CANCEL);

    // The test's own timer, so that the request never outlives the test.
    QTimer request;
    request.setSingleShot(true);
    QObject::connect(&request, &QTimer::timeout, [&] {
      if (way == "click") QTest::mouseClick(pButton, Qt::LeftButton);
      if (way == "escape") QTest::keyClick(pButton, Qt::Key_Escape);
      if (way == "close") pWindow->close();
    });
    request.start(0);
    // Within the throttle the queue waits; the next acting Step hears the request and answers it.
    QCOMPARE(progress.Step(CProgressMeter::kStepThrottle), FALSE);
    QCOMPARE(progress.Step(3 * kActingStep), TRUE);
    QCOMPARE(progress.m_bCancel, TRUE);

    QVERIFY2(progress.IsWindowVisible(), "the request took the window down");
    // Every later Step answers the request, acting or not, also after another Start.
    QCOMPARE(progress.Step(3 * kActingStep + 1), TRUE);
    progress.Start("連番･改行を設定中です...");
    QCOMPARE(progress.Step(0), TRUE);
    progress.DestroyProgressWindow();
    QCOMPARE(progress.m_bCancel, TRUE);
  }

  void theMainWindowRestsDuringTheRun() {
    CGeneratorDlg owner;
    OpenMainForm(owner);
    CProgressDlg progress(&owner);
    progress.m_nTotal = 1000;

    progress.CreateProgressWindow();
    QVERIFY(!owner.IsWindowEnabled());
    QVERIFY(progress.IsWindowEnabled());
    QVERIFY(progress.GetDlgItem(IDC_PROGRESS_CANCEL)->IsWindowEnabled());

    progress.DestroyProgressWindow();
    QVERIFY(owner.IsWindowEnabled());
    QCOMPARE(progress.GetSafeHwnd(), HWND{nullptr});
  }

  // However the progress window goes, the main window takes commands again and can be closed.
  void theMainWindowComesBackHoweverTheWindowEnds_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("the run is over") << "run over";
    QTest::newRow("the window is destroyed") << "window destroyed";
    QTest::newRow("the object goes with its window up") << "object gone";
    QTest::newRow("an exception other than a file error leaves the run") << "stray exception";
  }
  void theMainWindowComesBackHoweverTheWindowEnds() {
    QFETCH(QString, way);
    TempDir dir;
    CGeneratorDlg owner;
    OpenMainForm(owner);

    if (way == "stray exception") {
      QVERIFY2(RunOutOfMemory(owner, dir), "the exception leaves the run");
    } else {
      CProgressDlg progress(&owner);
      progress.m_nTotal = 1000;
      progress.CreateProgressWindow();
      QVERIFY(!owner.IsWindowEnabled());
      if (way == "run over") progress.DestroyProgressWindow();
      if (way == "window destroyed") progress.DestroyWindow();
    }

    QVERIFY2(owner.IsWindowEnabled(), "the main window stayed disabled");
    AfxWidgetOf(owner.m_hWnd)->close();
    QVERIFY2(!owner.IsWindowVisible(), "the main window cannot be closed");
  }

  void okCommandKeepsTheRun() {
    CGeneratorDlg owner;
    OpenMainForm(owner);
    CProgressDlg progress(&owner);
    progress.m_nTotal = 1000;
    progress.CreateProgressWindow();

    // What Enter gives when no button has the focus.
    progress.SendMessage(WM_COMMAND, IDOK);

    QVERIFY(progress.IsWindowVisible());
    QCOMPARE(progress.m_bCancel, FALSE);
    progress.DestroyProgressWindow();
  }
};

QTEST_MAIN(ProgressDlgTest)
#include "ProgressDlgTest.moc"
