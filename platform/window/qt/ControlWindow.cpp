#include "platform/window/qt/ControlWindow.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QToolButton>
#include <QValidator>

#include "platform/window/IconResource.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/WindowStyles.h"
#include "platform/window/qt/DialogWindow.h"

// How the controls' notifications come from Qt:
//
//   notification          Qt source
//   EN_CHANGE             QLineEdit::textChanged (typing), and SetText itself, synchronously
//   BN_CLICKED            QAbstractButton::clicked, after the auto button has set its state
//   UDN_DELTAPOS          QToolButton::clicked of an arrow (or Up/Down in the buddy), before the move
//
// and their messages:
//
//   BM_GETCHECK/SETCHECK  QAbstractButton::isChecked/setChecked (no notification)
//   BM_CLICK              QAbstractButton::click
//   CB_*                  QComboBox items; the edit text is kept as it was
//   UDM_SETRANGE          the up-down's own range, lower bound in the high word
//   PBM_SETPOS            QProgressBar::setValue, clamped to 0..100

namespace {

// Without ES_AUTOHSCROLL a line edit takes no more typing than fits its width.
class FitValidator : public QValidator {
 public:
  explicit FitValidator(QLineEdit* pEdit) : QValidator(pEdit), m_pEdit(pEdit) {}

  State validate(QString& input, int& /*pos*/) const override {
    const int nFrame =
        m_pEdit->hasFrame() ? m_pEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_pEdit) : 0;
    const QMargins margins = m_pEdit->textMargins();
    const int nRoom = m_pEdit->contentsRect().width() - 2 * nFrame - margins.left() - margins.right() - kInnerMargins;
    return m_pEdit->fontMetrics().horizontalAdvance(input) <= nRoom ? Acceptable : Invalid;
  }

 private:
  static constexpr int kInnerMargins = 2 * 2 + 1;  // the edit's own padding and the caret
  QLineEdit* m_pEdit;
};

// A static text: drawn with its access key underlined. QLabel itself holds the text as shown,
// each "&" doubled, so that it takes no shortcut of Qt's own, also when it labels a buddy: the
// access key is the dialog's. Assistive technology reads the text as shown.
class StaticText : public QLabel {
 public:
  StaticText(QWidget* pParent, BOOL bNoPrefix) : QLabel(pParent), m_bNoPrefix(bNoPrefix) {
    setTextFormat(Qt::PlainText);
  }

  void SetTemplateText(const QString& strText) {
    m_strDrawn = strText;
    const QString strShown = m_bNoPrefix ? strText : AfxShownText(AfxFromQString(strText));
    setText(QString(strShown).replace(u'&', QStringLiteral("&&")));
    setAccessibleName(strShown);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int nFlags = Qt::AlignLeft | Qt::AlignTop | (m_bNoPrefix ? 0 : Qt::TextShowMnemonic);
    style()->drawItemText(&painter, rect(), nFlags, palette(), isEnabled(), m_strDrawn, QPalette::WindowText);
  }

 private:
  BOOL m_bNoPrefix;
  QString m_strDrawn;
};

// A group box as the templates lay it out: the frame's top line runs through the middle of the
// caption, broken behind it, and the other three lines are the edges of the template's rectangle.
// The frame and the caption themselves are the style's.
class GroupFrame : public QGroupBox {
 public:
  explicit GroupFrame(QWidget* pParent) : QGroupBox(pParent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QFontMetrics metrics = fontMetrics();
    const int nIndent = metrics.averageCharWidth();
    const int nGap = std::max(1, nIndent / 3);
    const int nFrameTop = metrics.height() / 2;
    const QRect caption(nIndent, 0, metrics.size(Qt::TextShowMnemonic, title()).width(), metrics.height());
    const QRect lineBehindCaption(caption.left() - nGap, 0, caption.width() + 2 * nGap, nFrameTop + nGap);

    QPainter painter(this);
    painter.drawImage(0, 0, Frame(option, nFrameTop, lineBehindCaption));
    if (title().isEmpty()) return;
    QStyleOptionGroupBox label = option;
    label.subControls = QStyle::SC_GroupBoxLabel;
    const QRect styleLabel = style()->subControlRect(QStyle::CC_GroupBox, &label, QStyle::SC_GroupBoxLabel, this);
    painter.translate(caption.topLeft() - styleLabel.topLeft());
    style()->drawComplexControl(QStyle::CC_GroupBox, &label, &painter, this);
  }

 private:
  // The style's frame with its top line at nTop, drawn apart so that the break behind the caption
  // holds whatever clip the style sets. Styles lay a group box out from the top of its rectangle
  // and some keep room there for a caption above the frame: how far down they start the frame is
  // measured, and the frame moved by the painter, not by its rectangle. The break goes no lower
  // than the line, so that the inside stays as the style fills it.
  QImage Frame(QStyleOptionGroupBox option, int nTop, const QRect& lineBehindCaption) const {
    option.subControls = QStyle::SC_GroupBoxFrame;
    option.text.clear();
    const int nShift = nTop - FirstDrawnRow(option);
    option.rect = QRect(0, 0, width(), height() - nShift);
    QImage image = Layer(devicePixelRatioF());
    QPainter painter(&image);
    painter.translate(0, nShift);
    style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
    painter.resetTransform();
    if (!title().isEmpty()) {
      painter.setCompositionMode(QPainter::CompositionMode_Clear);
      painter.fillRect(lineBehindCaption, Qt::transparent);
    }
    return image;
  }

  int FirstDrawnRow(QStyleOptionGroupBox option) const {
    option.rect = rect();
    QImage image = Layer(1);
    {
      QPainter painter(&image);
      style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
    }
    for (int y = 0; y < image.height(); ++y) {
      const auto* pRow = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      if (std::any_of(pRow, pRow + image.width(), [](QRgb pixel) { return qAlpha(pixel) != 0; })) return y;
    }
    return 0;
  }

  QImage Layer(qreal dRatio) const {
    QImage image(QSize(static_cast<int>(std::ceil(width() * dRatio)), static_cast<int>(std::ceil(height() * dRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dRatio);
    image.fill(Qt::transparent);
    return image;
  }
};

QPixmap LargestImageOf(HICON hIcon) {
  QPixmap best;
  if (!hIcon) return best;
  for (const IconImage& image : hIcon->images) {
    QPixmap pixmap(image.ppszXpm);
    if (pixmap.width() > best.width()) best = pixmap;
  }
  return best;
}

class StaticWindow : public ControlWindow {
 public:
  StaticWindow(DialogWindow& dialog, const DialogControl& control, int nIndex, QWidget* pParent)
      : ControlWindow(dialog, control, nIndex, CreateWidget(control, pParent)) {
    SetText(control.pszText);
  }

  BOOL TakesMnemonic() const override { return !IsIcon() && !(Style() & SS_NOPREFIX); }
  BOOL IsLabel() const override { return TRUE; }
  BOOL NamesFields() const override { return !IsIcon(); }

  void NameField(ControlWindow& field, BOOL bLabelled) override {
    m_namedFields.push_back(&field);
    field.m_pWidget->setAccessibleName(m_pWidget->accessibleName());
    if (bLabelled) static_cast<QLabel*>(m_pWidget.data())->setBuddy(field.m_pWidget);
  }

  CString GetText() const override { return m_strText; }
  void SetText(const CString& strText) override {
    m_strText = strText;
    if (IsIcon()) return;
    static_cast<StaticText*>(m_pWidget.data())->SetTemplateText(AfxToQString(strText));
    for (ControlWindow* pField : m_namedFields) pField->m_pWidget->setAccessibleName(m_pWidget->accessibleName());
  }

 private:
  static QWidget* CreateWidget(const DialogControl& control, QWidget* pParent) {
    if ((control.dwStyle & 0x1F) != SS_ICON) return new StaticText(pParent, control.dwStyle & SS_NOPREFIX);
    auto* pLabel = new QLabel(pParent);
    pLabel->setPixmap(LargestImageOf(LoadIcon(control.nImageID)));
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return pLabel;
  }
  BOOL IsIcon() const { return (Style() & 0x1F) == SS_ICON; }

  CString m_strText;
  std::vector<ControlWindow*> m_namedFields;
};

class EditWindow : public ControlWindow {
 public:
  EditWindow(DialogWindow& dialog, const DialogControl& control, int nIndex, QWidget* pParent)
      : ControlWindow(dialog, control, nIndex, new QLineEdit(pParent)),
        m_pEdit(static_cast<QLineEdit*>(m_pWidget.data())) {
    m_pEdit->setFrame(control.dwStyle & WS_BORDER);
    m_pEdit->setFocusPolicy(control.dwStyle & WS_TABSTOP ? Qt::StrongFocus : Qt::ClickFocus);
    if (!(control.dwStyle & ES_AUTOHSCROLL)) m_pEdit->setValidator(new FitValidator(m_pEdit));
    m_pEdit->setText(AfxToQString(control.pszText));
    Track(QObject::connect(m_pEdit, &QLineEdit::textChanged, m_pEdit, [this] {
      if (!m_bSetting) NotifyCommand(EN_CHANGE);
    }));
  }

  BOOL CanFocus() const override { return TRUE; }
  BOOL WantsArrows() const override { return TRUE; }
  BOOL WantsChars() const override { return TRUE; }
  BOOL IsNamedByLabel() const override { return TRUE; }

  void FocusFromKeyboard() override {
    m_pEdit->setFocus(Qt::TabFocusReason);
    m_pEdit->selectAll();
  }

  CString GetText() const override { return AfxFromQString(m_pEdit->text()); }
  // EN_CHANGE goes out before this returns, also when the text stays the same.
  void SetText(const CString& strText) override {
    m_bSetting = TRUE;
    m_pEdit->setText(AfxToQString(strText));
    m_bSetting = FALSE;
    NotifyCommand(EN_CHANGE);
  }

 private:
  QLineEdit* m_pEdit;
  BOOL m_bSetting = FALSE;
};

class ButtonWindow : public ControlWindow {
 public:
  ButtonWindow(DialogWindow& dialog, const DialogControl& control, int nIndex, QWidget* pParent)
      : ControlWindow(dialog, control, nIndex, CreateWidget(control, pParent)) {
    m_strText = control.pszText;
    if (Type() == BS_GROUPBOX) {
      auto* pBox = static_cast<QGroupBox*>(m_pWidget.data());
      pBox->setTitle(AfxToQString(m_strText));
      pBox->setFocusPolicy(Qt::NoFocus);
      pBox->setAttribute(Qt::WA_TransparentForMouseEvents);
      return;
    }
    QAbstractButton* pButton = Button();
    pButton->setText(AfxToQString(m_strText));
    pButton->setFocusPolicy(control.dwStyle & WS_TABSTOP ? Qt::StrongFocus : Qt::ClickFocus);
    Track(QObject::connect(pButton, &QAbstractButton::clicked, pButton, [this] { OnClicked(); }));
  }

  BOOL CanFocus() const override { return Type() != BS_GROUPBOX; }
  BOOL IsPushButton() const override { return Type() == BS_PUSHBUTTON || Type() == BS_DEFPUSHBUTTON; }
  BOOL IsDefaultPushButton() const override { return Type() == BS_DEFPUSHBUTTON; }
  BOOL IsAutoRadio() const override { return Type() == BS_AUTORADIOBUTTON; }
  BOOL TakesMnemonic() const override { return TRUE; }
  BOOL IsLabel() const override { return Type() == BS_GROUPBOX; }

  void Click() override {
    if (Type() != BS_GROUPBOX) Button()->click();
  }

  void Attach(std::vector<std::unique_ptr<ControlWindow>>& /*controls*/) override {
    if (!IsAutoRadio()) return;
    const std::vector<ControlWindow*> group = m_dialog.GroupOf(this);
    const auto itFirst =
        std::find_if(group.begin(), group.end(), [](const ControlWindow* p) { return p->IsAutoRadio(); });
    if (*itFirst != this) return;
    auto* pButtons = new QButtonGroup(m_pWidget);
    pButtons->setExclusive(false);
    for (ControlWindow* pControl : group) {
      if (pControl->IsAutoRadio()) pButtons->addButton(static_cast<QAbstractButton*>(pControl->m_pWidget.data()));
    }
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM /*lParam*/) override {
    if (Type() == BS_GROUPBOX) return 0;
    switch (message) {
      case BM_GETCHECK:
        return Button()->isChecked() ? BST_CHECKED : BST_UNCHECKED;
      case BM_SETCHECK:
        if (Button()->isCheckable()) Button()->setChecked(wParam == BST_CHECKED);
        return 0;
      case BM_CLICK:
        Click();
        return 0;
      default:
        return 0;
    }
  }

  CString GetText() const override { return m_strText; }
  void SetText(const CString& strText) override {
    m_strText = strText;
    if (Type() == BS_GROUPBOX) {
      static_cast<QGroupBox*>(m_pWidget.data())->setTitle(AfxToQString(strText));
      return;
    }
    Button()->setText(AfxToQString(strText));
  }

 private:
  static QWidget* CreateWidget(const DialogControl& control, QWidget* pParent) {
    switch (control.dwStyle & BS_TYPEMASK) {
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON: {
        auto* pButton = new QPushButton(pParent);
        pButton->setAutoDefault(false);
        pButton->setDefault((control.dwStyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        return pButton;
      }
      case BS_AUTOCHECKBOX:
        return new QCheckBox(pParent);
      case BS_AUTORADIOBUTTON: {
        // Auto-exclusive, so that assistive technology is told a radio button, not a check box.
        // The group is WS_GROUP's, not the parent widget's: Attach puts each one in a button group
        // that enforces nothing (OnClicked does).
        auto* pRadio = new QRadioButton(pParent);
        pRadio->setAutoExclusive(true);
        return pRadio;
      }
      case BS_GROUPBOX:
        return new GroupFrame(pParent);
      default:
        Q_ASSERT_X(false, "ButtonWindow", "a button kind the layer does not build");
        return new QPushButton(pParent);
    }
  }

  DWORD Type() const { return Style() & BS_TYPEMASK; }
  QAbstractButton* Button() const { return static_cast<QAbstractButton*>(m_pWidget.data()); }

  // Qt has toggled a check box already; a radio button is set and its group cleared here, so
  // that the handler sees the new state.
  void OnClicked() {
    if (IsAutoRadio()) {
      Button()->setChecked(true);
      for (ControlWindow* pOther : m_dialog.GroupOf(this)) {
        if (pOther != this && pOther->IsAutoRadio()) pOther->Proc(BM_SETCHECK, BST_UNCHECKED, 0);
      }
    }
    NotifyCommand(BN_CLICKED);
  }

  CString m_strText;
};

class ComboWindow : public ControlWindow {
 public:
  ComboWindow(DialogWindow& dialog, const DialogControl& control, int nIndex, QWidget* pParent)
      : ControlWindow(dialog, control, nIndex, new QComboBox(pParent)),
        m_pCombo(static_cast<QComboBox*>(m_pWidget.data())) {
    m_pCombo->setEditable(true);
    m_pCombo->setInsertPolicy(QComboBox::NoInsert);
    m_pCombo->setCompleter(nullptr);
    m_pCombo->setDuplicatesEnabled(true);
    m_pCombo->setFocusPolicy(control.dwStyle & WS_TABSTOP ? Qt::StrongFocus : Qt::ClickFocus);
    if (!(control.dwStyle & CBS_AUTOHSCROLL))
      m_pCombo->lineEdit()->setValidator(new FitValidator(m_pCombo->lineEdit()));
    // The template's height includes the dropped list; the box itself is one line high.
    const int nBoxHeight = m_pCombo->sizeHint().height();
    const int nListHeight = std::max(0, dialog.PixelsY(control.cy) - nBoxHeight);
    m_pCombo->setMaxVisibleItems(std::max(1, nListHeight / std::max(1, m_pCombo->fontMetrics().height())));
    m_pCombo->resize(m_pCombo->width(), nBoxHeight);
    SetText(control.pszText);
  }

  BOOL CanFocus() const override { return TRUE; }
  BOOL WantsArrows() const override { return TRUE; }
  BOOL WantsChars() const override { return TRUE; }
  BOOL IsNamedByLabel() const override { return TRUE; }
  BOOL IsPopupOpen() const override { return m_pCombo->view()->isVisible(); }
  BOOL IsPopupList(const QObject* pObject) const override { return pObject == m_pCombo->view() && IsPopupOpen(); }

  void FocusFromKeyboard() override {
    m_pCombo->setFocus(Qt::TabFocusReason);
    m_pCombo->lineEdit()->selectAll();
  }

  CString GetText() const override { return AfxFromQString(m_pCombo->lineEdit()->text()); }
  void SetText(const CString& strText) override { m_pCombo->lineEdit()->setText(AfxToQString(strText)); }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const int nIndex = static_cast<int>(static_cast<INT_PTR>(wParam));
    const int nCount = m_pCombo->count();
    switch (message) {
      case CB_GETCOUNT:
        return nCount;
      case CB_FINDSTRINGEXACT:
        return FindExact(nIndex, QString::fromUtf8(reinterpret_cast<const char*>(lParam)));
      case CB_INSERTSTRING: {
        if (nIndex < -1 || nIndex > nCount) return CB_ERR;
        const int nAt = nIndex == -1 ? nCount : nIndex;
        KeepEditText([&] { m_pCombo->insertItem(nAt, QString::fromUtf8(reinterpret_cast<const char*>(lParam))); });
        return nAt;
      }
      case CB_DELETESTRING:
        if (nIndex < 0 || nIndex >= nCount) return CB_ERR;
        KeepEditText([&] { m_pCombo->removeItem(nIndex); });
        return m_pCombo->count();
      case CB_GETLBTEXTLEN:
        if (nIndex < 0 || nIndex >= nCount) return CB_ERR;
        return static_cast<LRESULT>(m_pCombo->itemText(nIndex).toUtf8().size());
      case CB_GETLBTEXT: {
        if (nIndex < 0 || nIndex >= nCount) return CB_ERR;
        const QByteArray text = m_pCombo->itemText(nIndex).toUtf8();
        std::memcpy(reinterpret_cast<char*>(lParam), text.constData(), text.size() + 1);
        return text.size();
      }
      default:
        return 0;
    }
  }

 private:
  // From the entry after nStart to the end, then from the top: exact, letter case ignored.
  LRESULT FindExact(int nStart, const QString& strText) const {
    const int nCount = m_pCombo->count();
    if (nCount == 0) return CB_ERR;
    const int nFirst = nStart < 0 || nStart >= nCount ? 0 : nStart + 1;
    for (int i = 0; i < nCount; ++i) {
      const int nAt = (nFirst + i) % nCount;
      if (m_pCombo->itemText(nAt).compare(strText, Qt::CaseInsensitive) == 0) return nAt;
    }
    return CB_ERR;
  }

  // Qt puts an item into the edit when the current one changes; the list messages must not.
  template <typename Change>
  void KeepEditText(Change&& fnChange) {
    const QString strText = m_pCombo->lineEdit()->text();
    const QSignalBlocker blocker(m_pCombo);
    fnChange();
    m_pCombo->setCurrentIndex(-1);
    m_pCombo->lineEdit()->setText(strText);
  }

  QComboBox* m_pCombo;
};

// Two arrow buttons, stacked.
class UpDownWidget : public QWidget {
 public:
  explicit UpDownWidget(QWidget* pParent)
      : QWidget(pParent), m_pUp(new QToolButton(this)), m_pDown(new QToolButton(this)) {
    for (QToolButton* pButton : {m_pUp, m_pDown}) {
      pButton->setFocusPolicy(Qt::NoFocus);
      pButton->setAutoRepeat(true);
    }
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    setFocusPolicy(Qt::NoFocus);
  }

  QToolButton* Up() const { return m_pUp; }
  QToolButton* Down() const { return m_pDown; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int nHalf = height() / 2;
    m_pUp->setGeometry(0, 0, width(), nHalf);
    m_pDown->setGeometry(0, nHalf, width(), height() - nHalf);
  }

 private:
  QToolButton* m_pUp;
  QToolButton* m_pDown;
};

// An up-down as assistive technology sees it: one spin box that steps by its actions, as its
// arrows do, not two unnamed buttons.
class UpDownAccessible : public QAccessibleWidget {
 public:
  explicit UpDownAccessible(QWidget* pWidget) : QAccessibleWidget(pWidget, QAccessible::SpinBox) {}

  int childCount() const override { return 0; }
  QAccessibleInterface* child(int /*nIndex*/) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface* /*pChild*/) const override { return -1; }

  QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
  void doAction(const QString& strAction) override {
    auto* pUpDown = dynamic_cast<ControlWindow*>(AfxFindWindow(widget()));
    if (!pUpDown || !pUpDown->Dialog()->IsInputEnabled() || !widget()->isEnabled()) return;
    if (strAction == increaseAction()) pUpDown->Spin(TRUE);
    if (strAction == decreaseAction()) pUpDown->Spin(FALSE);
  }
  QStringList keyBindingsForAction(const QString& /*strAction*/) const override { return {}; }
};

QAccessibleInterface* UpDownAccessibleOf(const QString& /*strClassName*/, QObject* pObject) {
  auto* pWidget = dynamic_cast<UpDownWidget*>(pObject);
  return pWidget ? new UpDownAccessible(pWidget) : nullptr;
}

class UpDownWindow : public ControlWindow {
 public:
  UpDownWindow(DialogWindow& dialog, const DialogControl& control, int nIndex, QWidget* pParent)
      : ControlWindow(dialog, control, nIndex, new UpDownWidget(pParent)) {
    static const bool bFactoryInstalled = [] {
      QAccessible::installFactory(&UpDownAccessibleOf);
      return true;
    }();
    Q_UNUSED(bFactoryInstalled);
    auto* pWidget = static_cast<UpDownWidget*>(m_pWidget.data());
    Track(QObject::connect(pWidget->Up(), &QToolButton::clicked, pWidget, [this] { Spin(TRUE); }));
    Track(QObject::connect(pWidget->Down(), &QToolButton::clicked, pWidget, [this] { Spin(FALSE); }));
  }

  BOOL IsNamedByLabel() const override { return TRUE; }

  CString GetText() const override { return m_strText; }
  void SetText(const CString& strText) override { m_strText = strText; }

  LRESULT Proc(UINT message, WPARAM /*wParam*/, LPARAM lParam) override {
    switch (message) {
      case UDM_SETRANGE:
        m_nUpper = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
        m_nLower = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
        return 0;
      case UDM_GETPOS:
        ReadBuddy();
        return static_cast<WORD>(m_nPos);
      default:
        return 0;
    }
  }

  void Attach(std::vector<std::unique_ptr<ControlWindow>>& controls) override {
    if (!(Style() & UDS_AUTOBUDDY) || Index() == 0) return;
    m_pBuddy = controls[Index() - 1].get();
    if (Style() & UDS_ARROWKEYS) m_pBuddy->SetArrowKeyOwner(this);
    if (!(Style() & UDS_ALIGNRIGHT)) return;
    // Inside the buddy's right edge, as high as the buddy, which gives up that width.
    QWidget* pBuddy = m_pBuddy->m_pWidget.data();
    const QRect buddy = pBuddy->geometry();
    const int nWidth = m_pWidget->width();
    m_pWidget->setGeometry(buddy.right() + 1 - nWidth, buddy.top(), nWidth, buddy.height());
    pBuddy->resize(std::max(0, buddy.width() - nWidth), buddy.height());
  }

  // The proposal goes out first; the handler's non-zero answer keeps the position. The
  // notification is sent also at the end of the range, where the position cannot move.
  void Spin(BOOL bUp) override {
    ReadBuddy();
    const int nTowardUpper = m_nUpper >= m_nLower ? 1 : -1;
    NMUPDOWN notify;
    notify.hdr.hwndFrom = this;
    notify.hdr.idFrom = static_cast<UINT_PTR>(ID());
    notify.hdr.code = UDN_DELTAPOS;
    notify.iPos = m_nPos;
    notify.iDelta = bUp ? nTowardUpper : -nTowardUpper;
    const int nID = ID();
    if (AfxCallWindowProc(m_dialog.Dialog(), WM_NOTIFY, static_cast<WPARAM>(nID), reinterpret_cast<LPARAM>(&notify)) !=
        0)
      return;
    const int nNewPos = std::clamp(m_nPos + notify.iDelta, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    if (nNewPos == m_nPos) return;
    m_nPos = nNewPos;
    if (m_pBuddy && (Style() & UDS_SETBUDDYINT)) m_pBuddy->SetText(FormatPos(m_nPos));
  }

 private:
  // With UDS_SETBUDDYINT the buddy's number is the position, when it holds one.
  void ReadBuddy() {
    if (!m_pBuddy || !(Style() & UDS_SETBUDDYINT)) return;
    CString strText = m_pBuddy->GetText();
    if (!(Style() & UDS_NOTHOUSANDS)) std::erase(strText, ',');
    const char* p = strText.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    const bool bNegative = *p == '-';
    if (bNegative) ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return;
    long long nValue = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
      nValue = std::min<long long>(nValue * 10 + (*p - '0'), std::numeric_limits<int>::max());
    }
    if (bNegative) nValue = -nValue;
    m_nPos =
        static_cast<int>(std::clamp<long long>(nValue, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper)));
  }

  CString FormatPos(int nPos) const {
    const CString strDigits = std::to_string(nPos < 0 ? -static_cast<long long>(nPos) : nPos);
    CString strText = nPos < 0 ? "-" : "";
    for (size_t i = 0; i < strDigits.size(); ++i) {
      if (i > 0 && (strDigits.size() - i) % 3 == 0 && !(Style() & UDS_NOTHOUSANDS)) strText += ',';
      strText += strDigits[i];
    }
    return strText;
  }

  // Without a range the control runs from 100 down to 0.
  int m_nLower = 100;
  int m_nUpper = 0;
  int m_nPos = 0;
  ControlWindow* m_pBuddy = nullptr;
  CString m_strText;
};

class ProgressWindow : public ControlWindow {
 public:
  ProgressWindow(DialogWindow& dialog, const DialogControl& control, int nIndex, QWidget* pParent)
      : ControlWindow(dialog, control, nIndex, new QProgressBar(pParent)),
        m_pBar(static_cast<QProgressBar*>(m_pWidget.data())) {
    m_pBar->setRange(kLowest, kHighest);
    m_pBar->setValue(kLowest);
    m_pBar->setTextVisible(false);
    m_strText = control.pszText;
  }

  BOOL IsNamedByLabel() const override { return TRUE; }

  CString GetText() const override { return m_strText; }
  void SetText(const CString& strText) override { m_strText = strText; }

  // The previous position back.
  LRESULT Proc(UINT message, WPARAM wParam, LPARAM /*lParam*/) override {
    if (message != PBM_SETPOS) return 0;
    const int nPrevious = m_pBar->value();
    m_pBar->setValue(std::clamp(static_cast<int>(static_cast<INT_PTR>(wParam)), kLowest, kHighest));
    return nPrevious;
  }

 private:
  static constexpr int kLowest = 0;
  static constexpr int kHighest = 100;
  QProgressBar* m_pBar;
  CString m_strText;
};

}  // namespace

ControlWindow::ControlWindow(DialogWindow& dialog, const DialogControl& control, int nIndex, QWidget* pWidget)
    : HWND__(pWidget, &m_wnd), m_dialog(dialog), m_control(control), m_nIndex(nIndex) {
  m_wnd.m_hWnd = this;
  pWidget->setGeometry(dialog.PixelsX(control.x), dialog.PixelsY(control.y), dialog.PixelsX(control.cx),
                       dialog.PixelsY(control.cy));
  pWidget->setEnabled(!(control.dwStyle & WS_DISABLED));
}

ControlWindow::~ControlWindow() {
  for (const QMetaObject::Connection& connection : m_connections) QObject::disconnect(connection);
  m_wnd.m_hWnd = nullptr;
}

void ControlWindow::NotifyCommand(UINT nCode) {
  AfxCallWindowProc(m_dialog.Dialog(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID()), static_cast<WORD>(nCode)),
                    reinterpret_cast<LPARAM>(static_cast<HWND>(this)));
}

void ControlWindow::FocusFromKeyboard() { m_pWidget->setFocus(Qt::TabFocusReason); }

std::unique_ptr<ControlWindow> AfxCreateControl(DialogWindow& dialog, const DialogControl& control, int nIndex,
                                                QWidget* pParent) {
  switch (control.kind) {
    case ControlKind::Static:
      return std::make_unique<StaticWindow>(dialog, control, nIndex, pParent);
    case ControlKind::Edit:
      return std::make_unique<EditWindow>(dialog, control, nIndex, pParent);
    case ControlKind::Button:
      return std::make_unique<ButtonWindow>(dialog, control, nIndex, pParent);
    case ControlKind::ComboBox:
      return std::make_unique<ComboWindow>(dialog, control, nIndex, pParent);
    case ControlKind::UpDown:
      return std::make_unique<UpDownWindow>(dialog, control, nIndex, pParent);
    case ControlKind::ProgressBar:
      return std::make_unique<ProgressWindow>(dialog, control, nIndex, pParent);
  }
  return nullptr;
}

char AfxMnemonicOf(const CString& strText) {
  for (size_t i = 0; i + 1 < strText.size(); ++i) {
    if (strText[i] != '&') continue;
    if (strText[i + 1] == '&') {
      ++i;
      continue;
    }
    const unsigned char ch = static_cast<unsigned char>(strText[i + 1]);
    return ch < 0x80 ? static_cast<char>(std::toupper(ch)) : 0;
  }
  return 0;
}

QString AfxShownText(const CString& strText) {
  QString strShown;
  const QString strAll = AfxToQString(strText);
  for (qsizetype i = 0; i < strAll.size(); ++i) {
    if (strAll[i] == u'&' && i + 1 < strAll.size()) ++i;
    strShown += strAll[i];
  }
  return strShown;
}

int AfxGetDlgCtrlID(HWND hWnd) {
  auto* pControl = dynamic_cast<ControlWindow*>(hWnd);
  return pControl ? pControl->ID() : 0;
}
