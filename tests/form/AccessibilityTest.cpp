#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QtTest>

#include "form/CGeneratorDlg.h"
#include "lang/Language.h"
#include "platform/window/CDialog.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/WindowStyles.h"
#include "res/ProgramResources.h"
#include "res/resource.h"
#include "tests/form/FormTestSupport.h"

// The windows as assistive technology sees them, through Qt's accessibility interfaces: what a
// screen reader announces for each control, in each language.

namespace {

void Open(CDialog& dlg, UINT nTemplate) {
  QVERIFY(dlg.Create(nTemplate));
  QWidget* pWindow = AfxWidgetOf(dlg.m_hWnd);
  pWindow->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(pWindow));
}

// The controls' widgets in template order, as the dialog's client area holds them.
QList<QWidget*> ControlWidgets(const CDialog& dlg, int nAnyID) {
  return AfxWidgetOf(dlg.GetDlgItem(nAnyID)->m_hWnd)
      ->parentWidget()
      ->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

QAccessibleInterface* AccessibleOf(const CWnd& dlg, int nID) {
  return QAccessible::queryAccessibleInterface(WidgetOf(dlg, nID));
}

QAccessible::Role RoleFor(const DialogControl& control) {
  switch (control.kind) {
    case ControlKind::Static:
      return QAccessible::StaticText;
    case ControlKind::Edit:
      return QAccessible::EditableText;
    case ControlKind::ComboBox:
      return QAccessible::ComboBox;
    case ControlKind::UpDown:
      return QAccessible::SpinBox;
    case ControlKind::ProgressBar:
      return QAccessible::ProgressBar;
    case ControlKind::Button:
      break;
  }
  switch (control.dwStyle & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX:
      return QAccessible::CheckBox;
    case BS_AUTORADIOBUTTON:
      return QAccessible::RadioButton;
    case BS_GROUPBOX:
      return QAccessible::Grouping;
    default:
      return QAccessible::Button;
  }
}

// What a screen reader is to announce, in the language the test runs in.
QString Spoken(const char* pszOriginal, const char* pszEnglish) {
  return QString::fromUtf8(ProgramLanguage() == Language::English ? pszEnglish : pszOriginal);
}

QString Announced(QAccessibleInterface* pInterface) {
  return pInterface->text(QAccessible::Name) + " " + pInterface->text(QAccessible::Value);
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { AfxSetResourceModule(&ProgramResources()); }
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), qPrintable(VisibleWindows().join(", "))); }

  void everyControlOfTheFormHasANameAndItsRole() {
    CGeneratorDlg dlg;
    Open(dlg, IDD_GENERATOR_DIALOG);
    const DialogTemplate* pTemplate = AfxFindDialogTemplate(IDD_GENERATOR_DIALOG);
    const QList<QWidget*> widgets = ControlWidgets(dlg, IDC_OUTPUT_FILE);
    QCOMPARE(widgets.size(), static_cast<qsizetype>(pTemplate->controls.size()));
    for (qsizetype i = 0; i < widgets.size(); ++i) {
      const DialogControl& control = pTemplate->controls[static_cast<size_t>(i)];
      if (control.nID == IDC_SIZE_READOUT) continue;  // empty until a size is typed: below
      QAccessibleInterface* pInterface = QAccessible::queryAccessibleInterface(widgets[i]);
      QVERIFY(pInterface);
      const QString strName = pInterface->text(QAccessible::Name);
      const QString strWhere = QString("control %1 (%2)").arg(i + 1).arg(QString::fromUtf8(control.pszText));
      QVERIFY2(!strName.isEmpty(), qPrintable(strWhere + " has no name"));
      QVERIFY2(!strName.contains('&'), qPrintable(strWhere + " is named " + strName));
      QVERIFY2(pInterface->role() == RoleFor(control),
               qPrintable(strWhere + QString(" has the role %1").arg(int(pInterface->role()))));
    }
  }

  // A field is named by the static text before it, as a screen reader should announce it.
  void fieldsAreNamedByTheirLabels_data() {
    QTest::addColumn<int>("nID");
    QTest::addColumn<QString>("name");
    QTest::newRow("output name") << IDC_OUTPUT_FILE << Spoken("生成するﾌｧｲﾙ名(N):", "File name:");
    QTest::newRow("size") << IDC_FILE_SIZE << Spoken("ﾌｧｲﾙｻｲｽﾞ(S):", "File size:");
    QTest::newRow("size spin") << IDC_FILE_SIZE_SPIN << Spoken("ﾌｧｲﾙｻｲｽﾞ(S):", "File size:");
    QTest::newRow("input file") << IDC_INPUT_FILE << Spoken("入力するﾌｧｲﾙ(L):", "Input file:");
    QTest::newRow("record length") << IDC_RECORD_LENGTH << Spoken("ﾚｺｰﾄﾞ長(D):", "Record length:");
    QTest::newRow("record length spin") << IDC_RECORD_LENGTH_SPIN << Spoken("ﾚｺｰﾄﾞ長(D):", "Record length:");
    QTest::newRow("position") << IDC_SEQUENCE_POSITION << Spoken("連番のﾚｺｰﾄﾞ内位置(P):", "Number position:");
    QTest::newRow("position spin") << IDC_SEQUENCE_POSITION_SPIN << Spoken("連番のﾚｺｰﾄﾞ内位置(P):", "Number position:");
    QTest::newRow("sequence length") << IDC_SEQUENCE_LENGTH << Spoken("連番の長さ(E):", "Digits:");
    QTest::newRow("sequence length spin") << IDC_SEQUENCE_LENGTH_SPIN << Spoken("連番の長さ(E):", "Digits:");
    QTest::newRow("a label itself") << IDC_INPUT_FILE_LABEL << Spoken("入力するﾌｧｲﾙ(L):", "Input file:");
    QTest::newRow("a radio button") << IDC_CONTENT_UNDEFINED << Spoken("不定(最速)(X)", "Undefined (fastest)");
    QTest::newRow("a group box") << IDC_FILL_GROUP << Spoken("初期化する文字", "Fill character");
  }
  void fieldsAreNamedByTheirLabels() {
    QFETCH(int, nID);
    QFETCH(QString, name);
    CGeneratorDlg dlg;
    Open(dlg, IDD_GENERATOR_DIALOG);
    QCOMPARE(AccessibleOf(dlg, nID)->text(QAccessible::Name), name);
  }

  // Qt names a combo box on Linux by what it holds once it holds something; its label stays
  // tied to it as the labelling relation.
  void outputNameBoxKeepsItsLabelWhenItHoldsAName() {
    CGeneratorDlg dlg;
    Open(dlg, IDD_GENERATOR_DIALOG);
    SetText(dlg, IDC_OUTPUT_FILE, "out.dat");
    QAccessibleInterface* pBox = AccessibleOf(dlg, IDC_OUTPUT_FILE);
    QCOMPARE(pBox->text(QAccessible::Value), QStringLiteral("out.dat"));
    QStringList labels;
    for (const auto& relation : pBox->relations(QAccessible::Label)) labels << relation.first->text(QAccessible::Name);
    QCOMPARE(labels, QStringList{Spoken("生成するﾌｧｲﾙ名(N):", "File name:")});
  }

  void sizeFieldAndReadoutAnnounceWhatTheyShow() {
    CGeneratorDlg dlg;
    Open(dlg, IDD_GENERATOR_DIALOG);
    QCOMPARE(Announced(AccessibleOf(dlg, IDC_FILE_SIZE)), Spoken("ﾌｧｲﾙｻｲｽﾞ(S): 0", "File size: 0"));
    SetText(dlg, IDC_FILE_SIZE, "1048576");
    QCOMPARE(Announced(AccessibleOf(dlg, IDC_FILE_SIZE)), Spoken("ﾌｧｲﾙｻｲｽﾞ(S): 1048576", "File size: 1048576"));
    QCOMPARE(AccessibleOf(dlg, IDC_SIZE_READOUT)->text(QAccessible::Name), QStringLiteral("(1,024KB , 1MB)"));
    QCOMPARE(AccessibleOf(dlg, IDC_SIZE_READOUT)->role(), QAccessible::StaticText);
  }

  // The arrows of an up-down are one control with actions to step, not two unnamed buttons.
  void upDownStepsByItsActions() {
    CGeneratorDlg dlg;
    Open(dlg, IDD_GENERATOR_DIALOG);
    dlg.GetDlgItem(IDC_SEQUENCE_NUMBERS)->SendMessage(BM_CLICK);
    QAccessibleInterface* pSpin = AccessibleOf(dlg, IDC_SEQUENCE_LENGTH_SPIN);
    QCOMPARE(pSpin->childCount(), 0);
    QAccessibleActionInterface* pActions = pSpin->actionInterface();
    QVERIFY(pActions);
    QVERIFY(pActions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    pActions->doAction(QAccessibleActionInterface::increaseAction());
    QCOMPARE(TextOf(dlg, IDC_SEQUENCE_LENGTH), QStringLiteral("2"));
    pActions->doAction(QAccessibleActionInterface::decreaseAction());
    QCOMPARE(TextOf(dlg, IDC_SEQUENCE_LENGTH), QStringLiteral("1"));
  }

  // The bar tells its position, and is named by the caption above it, whatever the pass.
  void progressBarExposesItsValue() {
    CDialog progress(IDD_PROGRESS);
    Open(progress, IDD_PROGRESS);
    QAccessibleInterface* pBar = AccessibleOf(progress, IDC_PROGRESS_BAR);
    QCOMPARE(pBar->role(), QAccessible::ProgressBar);
    QVERIFY(pBar->valueInterface());
    progress.GetDlgItem(IDC_PROGRESS_BAR)->SendMessage(PBM_SETPOS, 37);
    QCOMPARE(pBar->valueInterface()->currentValue().toInt(), 37);
    QCOMPARE(pBar->valueInterface()->maximumValue().toInt(), 100);
    QCOMPARE(pBar->text(QAccessible::Name), Spoken("ﾌｧｲﾙの内容を設定中です...", "Writing the file's content..."));
    SetText(progress, IDC_PROGRESS_CAPTION, "連番･改行を設定中です...");
    QCOMPARE(pBar->text(QAccessible::Name), QStringLiteral("連番･改行を設定中です..."));
    QCOMPARE(AccessibleOf(progress, IDC_PROGRESS_CANCEL)->text(QAccessible::Name), Spoken("ｷｬﾝｾﾙ(C)", "Cancel"));
  }
};

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
