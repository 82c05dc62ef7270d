#include <algorithm>
#include <cmath>
#include <memory>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QtTest>

#include "form/FileSizeText.h"
#include "lang/Translate.h"
#include "platform/window/CDialog.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowStyles.h"
#include "res/ProgramResources.h"
#include "res/resource.h"
#include "tests/form/FormTestSupport.h"

// Every text of the three dialogs, and every text the program writes into them, fits its control
// in the font that control really has: nothing is clipped; and no group box's frame runs through a
// control. Run also at other scale factors, and in each language.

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

// A group box as it is drawn, alone, in device pixels: the frame's four lines, found where the
// caption cannot be, and where the caption's ink starts above the top line.
struct DrawnGroup {
  explicit DrawnGroup(QWidget* pBox) : dRatio(pBox->devicePixelRatioF()) {
    image = QImage(QSize(static_cast<int>(std::ceil(pBox->width() * dRatio)),
                         static_cast<int>(std::ceil(pBox->height() * dRatio))),
                   QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dRatio);
    image.fill(Qt::transparent);
    pBox->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (Inked(x, y)) nBottom = y;
      }
    }
    if (nBottom < 0) return;
    const int nRowBelowCaption = nBottom * 3 / 4;
    for (int x = 0; x < image.width(); ++x) {
      if (!Inked(x, nRowBelowCaption)) continue;
      if (nLeft < 0) nLeft = x;
      nRight = x;
    }
    const int nColumnPastCaption = nRight - std::max(1, (nRight - nLeft) / 16);
    for (int y = 0; y <= nBottom && nTop < 0; ++y) {
      if (Inked(nColumnPastCaption, y)) nTop = y;
    }
    for (int y = 0; y < nTop; ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (Inked(x, y) && (nCaptionLeft < 0 || x < nCaptionLeft)) nCaptionLeft = x;
      }
    }
  }

  // Fusion fills the inside of a frame faintly (alpha 3); lines and text are far stronger.
  bool Inked(int x, int y) const { return x >= 0 && y >= 0 && qAlpha(image.pixel(x, y)) >= 16; }

  qreal dRatio;
  QImage image;
  int nLeft = -1, nTop = -1, nRight = -1, nBottom = -1;
  int nCaptionLeft = -1;
};

// The width the control has for its text, as its style lays it out.
int RoomFor(QWidget* pWidget, const QString& strText) {
  QStyle* pStyle = pWidget->style();
  if (auto* pBox = qobject_cast<QGroupBox*>(pWidget)) {
    // From where the caption starts to the frame's right end; none when it starts on the left end.
    const DrawnGroup drawn(pBox);
    if (drawn.nCaptionLeft <= drawn.nLeft) return 0;
    return static_cast<int>((drawn.nRight - drawn.nCaptionLeft) / drawn.dRatio);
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

namespace {

constexpr struct {
  const char* pszName;
  UINT nID;
} kTemplates[] = {{"about 100", IDD_ABOUTBOX}, {"form 102", IDD_GENERATOR_DIALOG}, {"progress 132", IDD_PROGRESS}};

}  // namespace

class TextsFitTest : public QObject {
  Q_OBJECT

  static void AddRow(const char* pszTemplate, UINT nTemplate, int nIndex, const QString& strText, bool bMnemonic) {
    QTest::addRow("%s #%d %s", pszTemplate, nIndex + 1, qPrintable(strText))
        << ControlAt{nTemplate, nIndex} << strText << bMnemonic;
  }

  static bool IsGroupBox(const DialogControl& control) {
    return control.kind == ControlKind::Button && (control.dwStyle & BS_TYPEMASK) == BS_GROUPBOX;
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
    for (const char* pszCaption : {"連番･改行を設定中です...", "ﾌｧｲﾙを照合中です..."}) {
      AddRow("progress 132", IDD_PROGRESS, IndexOf(IDD_PROGRESS, IDC_PROGRESS_CAPTION),
             QString::fromUtf8(Tr(pszCaption)), false);
    }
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

  // Where a template puts a control inside a group box, the box's frame and caption leave it
  // clear: the templates place the frame's top line through the middle of the caption.
  void noGroupFrameCrossesAControl_data() {
    QTest::addColumn<ControlAt>("box");
    QTest::addColumn<ControlAt>("at");
    for (const auto& each : kTemplates) {
      const DialogTemplate* pTemplate = AfxFindDialogTemplate(each.nID);
      for (size_t g = 0; g < pTemplate->controls.size(); ++g) {
        const DialogControl& box = pTemplate->controls[g];
        if (!IsGroupBox(box)) continue;
        const QRect boxRect(box.x, box.y, box.cx, box.cy);
        for (size_t i = 0; i < pTemplate->controls.size(); ++i) {
          const DialogControl& control = pTemplate->controls[i];
          if (IsGroupBox(control) || !boxRect.intersects(QRect(control.x, control.y, control.cx, control.cy))) continue;
          QTest::addRow("%s #%d %s: #%d %d", each.pszName, static_cast<int>(g) + 1, box.pszText,
                        static_cast<int>(i) + 1, control.nID)
              << ControlAt{each.nID, static_cast<int>(g)} << ControlAt{each.nID, static_cast<int>(i)};
        }
      }
    }
  }
  void noGroupFrameCrossesAControl() {
    QFETCH(ControlAt, box);
    QFETCH(ControlAt, at);
    Shown shown(box.nTemplate);
    QVERIFY(shown.IsUp());
    QWidget* pBox = shown.ControlWidget(box.nIndex);
    QWidget* pControl = shown.ControlWidget(at.nIndex);
    QVERIFY(pBox && pControl);
    const DrawnGroup drawn(pBox);
    QVERIFY2(drawn.nTop >= 0 && drawn.nLeft < drawn.nRight, "no frame drawn");
    const QRect place = pControl->geometry().translated(-pBox->pos());
    const int nLeft = static_cast<int>(std::floor(place.left() * drawn.dRatio));
    const int nTop = static_cast<int>(std::floor(place.top() * drawn.dRatio));
    const int nRight = static_cast<int>(std::ceil((place.right() + 1) * drawn.dRatio)) - 1;
    const int nBottom = static_cast<int>(std::ceil((place.bottom() + 1) * drawn.dRatio)) - 1;
    QPoint drawnInside(-1, -1);
    for (int y = std::max(0, nTop); y <= std::min(nBottom, drawn.image.height() - 1) && drawnInside.y() < 0; ++y) {
      for (int x = std::max(0, nLeft); x <= std::min(nRight, drawn.image.width() - 1); ++x) {
        if (!drawn.Inked(x, y)) continue;
        drawnInside = QPoint(x, y);
        break;
      }
    }
    QVERIFY2(drawnInside.y() < 0,
             qPrintable(QString("the box draws at (%1, %2) px, inside the control's (%3, %4)-(%5, %6); "
                                "its frame: top %7, left %8, right %9, bottom %10")
                            .arg(drawnInside.x())
                            .arg(drawnInside.y())
                            .arg(nLeft)
                            .arg(nTop)
                            .arg(nRight)
                            .arg(nBottom)
                            .arg(drawn.nTop)
                            .arg(drawn.nLeft)
                            .arg(drawn.nRight)
                            .arg(drawn.nBottom)));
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
