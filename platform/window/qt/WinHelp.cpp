#include "platform/window/WinHelp.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <QWidget>

#include "lang/Translate.h"
#include "platform/help/CHelpFile.h"
#include "platform/help/WinHelpContent.h"
#include "platform/window/qt/QtWindow.h"
#include "platform/window/qt/WindowRecord.h"

// Our viewer against what the program expects of one:
//   HELP_WM_HELP  -> a pop-up frame (Qt::Popup) under the control: the topic, or why there is none
//   HELP_FINDER   -> one "Help Topics" window: the topics' titles, the chosen topic's text
//   no help file  -> the viewer's own message box, not modal (the program goes on)
// The file is read at every request, so an edited file shows at once.

namespace {

const char* const kViewerTitle = N_("ﾍﾙﾌﾟ");

// The font of the window help was asked from: the dialog's, with its Japanese face.
QFont FontOf(HWND hWnd) {
  const QWidget* pWidget = hWnd ? AfxWidgetOf(hWnd) : nullptr;
  return pWidget ? pWidget->font() : QApplication::font();
}

class HelpPopup : public QFrame {
 public:
  HelpPopup(const HelpContent& content, const QFont& font) : QFrame(nullptr, Qt::Popup) {
    setObjectName("KorvaneHelpPopup");
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setPalette(QToolTip::palette());
    setAutoFillBackground(true);
    setFont(font);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(8, 6, 8, 8);
    if (content.bFound) {
      auto* pTitle = new QLabel(AfxToQString(content.strTitle), this);
      pTitle->setObjectName("KorvaneHelpPopupTitle");
      QFont bold = font;
      bold.setBold(true);
      pTitle->setFont(bold);
      pLayout->addWidget(pTitle);
    }
    auto* pText = new QLabel(AfxToQString(content.strText), this);
    pText->setObjectName("KorvaneHelpPopupText");
    pText->setTextFormat(Qt::PlainText);
    pLayout->addWidget(pText);
  }

 protected:
  // A click or a key ends a pop-up topic, wherever it lands; a click elsewhere ends it too (Qt).
  void mousePressEvent(QMouseEvent*) override { close(); }
  void keyPressEvent(QKeyEvent*) override { close(); }
};

QPointer<HelpPopup> g_pPopup;

// Under the control, or above it when the screen ends below; never off the screen's sides.
QPoint PopupPlace(const QWidget* pControl, const QSize& size) {
  if (!pControl) return QCursor::pos();
  const QPoint below = pControl->mapToGlobal(QPoint(0, pControl->height() + 2));
  const QPoint above = pControl->mapToGlobal(QPoint(0, -size.height() - 2));
  const QScreen* pScreen = pControl->screen();
  if (!pScreen) return below;
  const QRect area = pScreen->availableGeometry();
  QPoint place = below.y() + size.height() <= area.bottom() ? below : above;
  place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - size.width())));
  place.setY(std::max(place.y(), area.top()));
  return place;
}

void ShowPopup(HWND hWnd, const HelpContent& content) {
  if (g_pPopup) g_pPopup->close();
  QWidget* pControl = hWnd ? AfxWidgetOf(hWnd) : nullptr;
  g_pPopup = new HelpPopup(content, FontOf(hWnd));
  g_pPopup->adjustSize();
  g_pPopup->move(PopupPlace(pControl, g_pPopup->sizeHint()));
  g_pPopup->show();
}

class HelpTopicsWindow : public QWidget {
 public:
  explicit HelpTopicsWindow(const QFont& font) : QWidget(nullptr, Qt::Window) {
    setObjectName("KorvaneHelpTopics");
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(font);
    m_pList = new QListWidget(this);
    m_pList->setObjectName("KorvaneHelpTopicList");
    m_pText = new QPlainTextEdit(this);
    m_pText->setObjectName("KorvaneHelpTopicText");
    m_pText->setReadOnly(true);
    m_pText->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* pClose = new QPushButton(QString::fromUtf8(Tr("閉じる")), this);
    connect(pClose, &QPushButton::clicked, this, &QWidget::close);
    connect(m_pList, &QListWidget::currentRowChanged, this, [this](int nRow) { ShowTopic(nRow); });

    auto* pTopics = new QHBoxLayout;
    pTopics->addWidget(m_pList, 2);
    pTopics->addWidget(m_pText, 5);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(pClose);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTopics);
    pLayout->addLayout(pButtons);
    resize(720, 420);
  }

  void SetFile(const CHelpFile& help, const CString& strFile) {
    m_topics = help.GetTopics();
    setWindowTitle(QString::fromUtf8(Tr("ﾍﾙﾌﾟ ﾄﾋﾟｯｸ: ")) + AfxToQString(strFile));
    m_pList->clear();
    for (const CHelpFile::Topic& topic : m_topics) m_pList->addItem(AfxToQString(topic.strTitle));
    if (!m_topics.empty()) m_pList->setCurrentRow(0);
  }

 protected:
  void keyPressEvent(QKeyEvent* pEvent) override {
    if (pEvent->key() == Qt::Key_Escape) {
      close();
      return;
    }
    QWidget::keyPressEvent(pEvent);
  }

 private:
  void ShowTopic(int nRow) {
    if (nRow < 0 || nRow >= static_cast<int>(m_topics.size())) {
      m_pText->clear();
      return;
    }
    const CHelpFile::Topic& topic = m_topics[static_cast<std::size_t>(nRow)];
    m_pText->setPlainText(AfxToQString(topic.strTitle + "\n\n" + topic.strText));
  }

  std::vector<CHelpFile::Topic> m_topics;
  QListWidget* m_pList;
  QPlainTextEdit* m_pText;
};

QPointer<HelpTopicsWindow> g_pTopics;

void ShowViewerMessage(const CString& strText) {
  auto* pBox = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(Tr(kViewerTitle)), AfxToQString(strText),
                               QMessageBox::Ok);
  pBox->setObjectName("KorvaneHelpMessage");
  pBox->setAttribute(Qt::WA_DeleteOnClose);
  pBox->setWindowModality(Qt::NonModal);
  pBox->show();
}

void ShowTopics(HWND hWnd, LPCTSTR lpszHelp) {
  const CString strFile = HelpFileOfPath(lpszHelp);
  CHelpFile help;
  if (!help.Load(strFile)) {
    ShowViewerMessage(help.GetError());
    return;
  }
  if (!g_pTopics) g_pTopics = new HelpTopicsWindow(FontOf(hWnd));
  g_pTopics->SetFile(help, strFile);
  g_pTopics->show();
  g_pTopics->raise();
  g_pTopics->activateWindow();
}

}  // namespace

BOOL WinHelpA(HWND hWnd, LPCTSTR lpszHelp, UINT uCommand, DWORD_PTR dwData) {
  switch (uCommand) {
    case HELP_WM_HELP: {
      const UINT nIDControl = static_cast<UINT>(AfxGetDlgCtrlID(hWnd));
      ShowPopup(hWnd, PopupHelpContent(lpszHelp, reinterpret_cast<const UINT*>(dwData), nIDControl));
      return TRUE;
    }
    case HELP_FINDER:
      ShowTopics(hWnd, lpszHelp);
      return TRUE;
    default:
      return FALSE;
  }
}

void AfxEnterContextHelpMode() {
  if (!QWhatsThis::inWhatsThisMode()) QWhatsThis::enterWhatsThisMode();
}
