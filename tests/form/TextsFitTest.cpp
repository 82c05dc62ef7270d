#include <algorithm>
#include <memory>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QtTest>

#include "form/FileSizeText.h"
#include "platform/window/CDialog.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowStyles.h"
#include "res/ProgramResources.h"
#include "res/resource.h"
#include "tests/form/FormTestSupport.h"

// Every text of the three dialogs, and every text the program writes into them, fits its control
// in the font that control really has: nothing is clipped. Run also at other scale factors.

namespace {

// A line edit's own room between its frame and its text, each side (Qt's), and the caret.
constexpr int kLineEditMargin = 2;
constexpr int kCaret = 1;

// A control of a template, by its place there: controls without an ID of their own are many.
struct ControlAt {
  UINT nTemplate;
  int nIndex;
};

// The window of a template built by the layer, up for the test.
class Shown {
 public:
  explicit Shown(UINT nTemplate) : m_dlg(nTemplate), m_pTemplate(AfxFindDialogTemplate(nTemplate)) {
    if (m_pTemplate && m_dlg.Create(nTemplate)) m_bUp = true;
  }

  bool IsUp() const { return m_bUp; }
  const DialogTemplate& Template() const { return *m_pTemplate; }
  CDialog& Dialog() { return m_dlg; }

  // The control's widget: the dialog's client area holds them in template order.
  QWidget* ControlWidget(int nIndex) const {
    for (const DialogControl& control : m_pTemplate->controls) {
      if (control.nID == IDC_STATIC) continue;
      const QWidget* pClient = AfxWidgetOf(m_dlg.GetDlgItem(control.nID)->m_hWnd)->parentWidget();
      const QList<QWidget*> controls = pClient->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
      if (controls.size() != static_cast<qsizetype>(m_pTemplate->controls.size())) return nullptr;
      return controls.at(nIndex);
    }
    return nullptr;
  }

 private:
  CDialog m_dlg;
  const DialogTemplate* m_pTemplate;
  bool m_bUp = false;
};

// The width the control has for its text, as its style lays it out.
int RoomFor(QWidget* pWidget, const QString& strText) {
  QStyle* pStyle = pWidget->style();
  if (auto* pBox = qobject_cast<QGroupBox*>(pWidget)) {
    QStyleOptionGroupBox option;
    option.initFrom(pBox);
    option.text = strText;
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.textAlignment = pBox->alignment();
    // A left-aligned title starts at the frame's margin and may reach the margin on the right.
    const QRect label = pStyle->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, pBox);
    return pBox->width() - 2 * label.left();
  }
  if (auto* pButton = qobject_cast<QAbstractButton*>(pWidget)) {
    QStyleOptionButton option;
    option.initFrom(pButton);
    option.text = strText;
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(pButton)) element = QStyle::SE_CheckBoxContents;
    if (qobject_cast<QRadioButton*>(pButton)) element = QStyle::SE_RadioButtonContents;
    return pStyle->subElementRect(element, &option, pButton).width();
  }
  if (auto* pEdit = qobject_cast<QLineEdit*>(pWidget)) {
    QStyleOptionFrame option;
    option.initFrom(pEdit);
    option.lineWidth = pEdit->hasFrame() ? pStyle->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, pEdit) : 0;
    const QRect contents = pStyle->subElementRect(QStyle::SE_LineEditContents, &option, pEdit) - pEdit->textMargins();
    return contents.width() - 2 * kLineEditMargin - kCaret;
  }
  return pWidget->contentsRect().width();
}

// The width of the text as the control draws it: an access key's "&" is not drawn.
int WidthOf(const QWidget* pWidget, const QString& strText, bool bMnemonic) {
  return pWidget->fontMetrics().size(bMnemonic ? Qt::TextShowMnemonic : Qt::TextSingleLine, strText).width();
}

QString Q(const CString& str) { return QString::fromStdString(str); }

// The widest readout of its shape: every digit of the largest one written as the font's widest.
QString WidestDigits(const QString& strText, const QFontMetrics& metrics) {
  QChar chWidest = u'0';
  for (QChar ch = u'0'; ch <= u'9'; ch = QChar(ch.unicode() + 1)) {
    if (metrics.horizontalAdvance(ch) > metrics.horizontalAdvance(chWidest)) chWidest = ch;
  }
  QString strWidest = strText;
  for (QChar& ch : strWidest) {
    if (ch.isDigit()) ch = chWidest;
  }
  return strWidest;
}

}  // namespace

Q_DECLARE_METATYPE(ControlAt)

class TextsFitTest : public QObject {
  Q_OBJECT

  static void AddRow(const char* pszTemplate, UINT nTemplate, int nIndex, const QString& strText, bool bMnemonic) {
    QTest::addRow("%s #%d %s", pszTemplate, nIndex + 1, qPrintable(strText))
        << ControlAt{nTemplate, nIndex} << strText << bMnemonic;
  }

  // The index of the control with this ID.
  static int IndexOf(UINT nTemplate, int nID) {
    const DialogTemplate* pTemplate = AfxFindDialogTemplate(nTemplate);
    for (size_t i = 0; i < pTemplate->controls.size(); ++i) {
      if (pTemplate->controls[i].nID == nID) return static_cast<int>(i);
    }
    return -1;
  }

 private slots:
  void initTestCase() { AfxSetResourceModule(&ProgramResources()); }
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), qPrintable(VisibleWindows().join(", "))); }

  void everyTextFitsItsControl_data() {
    QTest::addColumn<ControlAt>("at");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bMnemonic");
    const struct {
      const char* pszName;
      UINT nID;
    } kTemplates[] = {{"about 100", IDD_ABOUTBOX}, {"form 102", IDD_GENERATOR_DIALOG}, {"progress 132", IDD_PROGRESS}};
    for (const auto& each : kTemplates) {
      const DialogTemplate* pTemplate = AfxFindDialogTemplate(each.nID);
      for (size_t i = 0; i < pTemplate->controls.size(); ++i) {
        const DialogControl& control = pTemplate->controls[i];
        const bool bStaticText = control.kind == ControlKind::Static && (control.dwStyle & 0x1F) != SS_ICON;
        if (!bStaticText && control.kind != ControlKind::Button) continue;  // the rest show no text
        AddRow(each.pszName, each.nID, static_cast<int>(i), QString::fromUtf8(control.pszText),
               !(control.dwStyle & SS_NOPREFIX) || control.kind == ControlKind::Button);
      }
    }
    // What the program writes into them.
    const int nReadout = IndexOf(IDD_GENERATOR_DIALOG, IDC_SIZE_READOUT);
    for (const char* pszSize : {"1024", "1048576", "1073741824", "2147483647"}) {
      AddRow("form 102", IDD_GENERATOR_DIALOG, nReadout, Q(FileSizeReadout(pszSize)), false);
    }
    AddRow("form 102", IDD_GENERATOR_DIALOG, IndexOf(IDD_GENERATOR_DIALOG, IDC_FILE_SIZE), "2147483647", false);
    for (int nID : {IDC_RECORD_LENGTH, IDC_SEQUENCE_POSITION, IDC_SEQUENCE_LENGTH}) {
      AddRow("form 102", IDD_GENERATOR_DIALOG, IndexOf(IDD_GENERATOR_DIALOG, nID), "32767", false);
    }
    AddRow("progress 132", IDD_PROGRESS, IndexOf(IDD_PROGRESS, IDC_PROGRESS_CAPTION), "連番･改行を設定中です...", false);
    AddRow("progress 132", IDD_PROGRESS, IndexOf(IDD_PROGRESS, IDC_PROGRESS_PERCENT), "100%", false);
  }
  void everyTextFitsItsControl() {
    QFETCH(ControlAt, at);
    QFETCH(QString, text);
    QFETCH(bool, bMnemonic);
    Shown shown(at.nTemplate);
    QVERIFY(shown.IsUp());
    QWidget* pControl = shown.ControlWidget(at.nIndex);
    QVERIFY(pControl);
    const int nWidth = WidthOf(pControl, text, bMnemonic);
    const int nRoom = RoomFor(pControl, text);
    QVERIFY2(nWidth <= nRoom, qPrintable(QString("%1 px of text in %2 px of %3 (%4, %5 px)")
                                             .arg(nWidth)
                                             .arg(nRoom)
                                             .arg(pControl->metaObject()->className())
                                             .arg(QFontInfo(pControl->font()).family())
                                             .arg(QFontInfo(pControl->font()).pixelSize())));
  }

  // Every size from 1 to 2,147,483,647: its readout is never wider than the largest one's shape
  // in the font's widest digit, and that fits.
  void everyReadoutFits() {
    Shown shown(IDD_GENERATOR_DIALOG);
    QVERIFY(shown.IsUp());
    QWidget* pReadout = AfxWidgetOf(shown.Dialog().GetDlgItem(IDC_SIZE_READOUT)->m_hWnd);
    const QString strWidest = WidestDigits(Q(FileSizeReadout("2147483647")), pReadout->fontMetrics());
    QVERIFY2(WidthOf(pReadout, strWidest, false) <= RoomFor(pReadout, strWidest), qPrintable(strWidest));
  }

  // Typed, the largest size is taken whole: the field takes no more typing than it shows.
  void largestSizeIsTypedWhole() {
    Shown shown(IDD_GENERATOR_DIALOG);
    QVERIFY(shown.IsUp());
    CWnd* pField = shown.Dialog().GetDlgItem(IDC_FILE_SIZE);
    pField->SetWindowText("");
    pField->SetFocus();
    QTest::keyClicks(AfxWidgetOf(pField->m_hWnd), "2147483647");
    QCOMPARE(TextOf(shown.Dialog(), IDC_FILE_SIZE), QStringLiteral("2147483647"));
  }
};

QTEST_MAIN(TextsFitTest)
#include "TextsFitTest.moc"
