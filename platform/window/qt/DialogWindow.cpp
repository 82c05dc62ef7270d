#include "platform/window/qt/DialogWindow.h"

#include <cmath>

#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include "platform/window/CDialog.h"
#include "platform/window/MenuTemplate.h"
#include "platform/window/ResourceModule.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/WindowStyles.h"
#include "platform/window/qt/WindowLayer.h"

// How the dialog's own events become messages:
//
//   message        Qt source
//   WM_COMMAND     QAction::triggered of a menu item (notification 0)
//   WM_CLOSE       QWidget::closeEvent (close box, the window manager's Alt+F4); refused while
//                  the window is disabled; SIGTERM and SIGHUP, to every dialog, disabled or not
//                  (EndingSignals). The dialog answers with IDCANCEL.
//   WM_SETICON     QWidget::setWindowIcon, from the big and the small icon together

namespace {

// The dialogs' faces, the installed fonts that stand in for them, and what the templates were laid
// out with: the face's digit width and its horizontal base unit, as fractions of its pixel size
// (ＭＳ Ｐゴシック at 12 pixels: digits 6 pixels wide, base units 7 x 12).
struct FaceSubstitute {
  const char* pszFace;
  const char* pszInstalled;
  double dDigitWidth;
  double dBaseUnitX;
};
constexpr FaceSubstitute kFaceSubstitutes[] = {
    {"ＭＳ Ｐゴシック", "IPAPGothic", 6.0 / 12, 7.0 / 12},
    {"MS PGothic", "IPAPGothic", 6.0 / 12, 7.0 / 12},
    {"ＭＳ ゴシック", "IPAGothic", 6.0 / 12, 6.0 / 12},
    {"MS Gothic", "IPAGothic", 6.0 / 12, 6.0 / 12},
};

const FaceSubstitute* SubstituteOf(const QString& strFace) {
  for (const FaceSubstitute& substitute : kFaceSubstitutes) {
    if (strFace == QString::fromUtf8(substitute.pszFace)) return &substitute;
  }
  return nullptr;
}

// Maps a face that is not installed to its stand-in, or else to any font that has Japanese, once
// per face.
void SubstituteFace(const QString& strFace) {
  if (QFontDatabase::hasFamily(strFace) || !QFont::substitutes(strFace).isEmpty()) return;
  const FaceSubstitute* pSubstitute = SubstituteOf(strFace);
  if (pSubstitute && QFontDatabase::hasFamily(pSubstitute->pszInstalled)) {
    QFont::insertSubstitution(strFace, pSubstitute->pszInstalled);
    return;
  }
  const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
  if (!japanese.isEmpty()) QFont::insertSubstitution(strFace, japanese.first());
}

// The horizontal base unit in pixels of the font the dialog really has. For a face of known
// metrics it is taken from the digits: a stand-in sets them wider than the face (IPAPGothic by a
// quarter, more than anything else in the templates), and a digit keeps the dialog units it has
// in that face, so that every text fits its control as it does there. Otherwise it is the
// average width of the alphabet.
double BaseUnitX(const DialogTemplate& dlgTemplate, const QFont& font) {
  const QFontMetricsF metrics(font);
  const FaceSubstitute* pFace =
      dlgTemplate.dwStyle & DS_SETFONT ? SubstituteOf(QString::fromUtf8(dlgTemplate.pszFontFace)) : nullptr;
  if (pFace) return metrics.horizontalAdvance(QLatin1Char('0')) * pFace->dBaseUnitX / pFace->dDigitWidth;
  const int nAlphabetWidth =
      QFontMetrics(font).horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return (nAlphabetWidth / 26 + 1) / 2;
}

// Point sizes as the templates mean them: at 96 dots per inch, scaled with the screen by Qt.
constexpr int kTemplateDpi = 96;
constexpr int kPointsPerInch = 72;

QFont DialogFont(const DialogTemplate& dlgTemplate) {
  if (!(dlgTemplate.dwStyle & DS_SETFONT) || !*dlgTemplate.pszFontFace) return QGuiApplication::font();
  const QString strFace = QString::fromUtf8(dlgTemplate.pszFontFace);
  SubstituteFace(strFace);
  QFont font(strFace);
  font.setPixelSize(static_cast<int>(std::lround(dlgTemplate.nPointSize * kTemplateDpi / double(kPointsPerInch))));
  return font;
}

int Scaled(int nUnits, double dBaseUnit, int nUnitsPerBase) {
  return static_cast<int>(std::lround(nUnits * dBaseUnit / nUnitsPerBase));
}

// The top-level window of a dialog.
class DialogWidget : public QWidget {
 public:
  DialogWidget(DialogWindow* pWindow, Qt::WindowFlags flags) : QWidget(nullptr, flags), m_pWindow(pWindow) {}

  DialogWindow* Window() const { return m_pWindow; }
  void Forget() { m_pWindow = nullptr; }

 protected:
  void closeEvent(QCloseEvent* pEvent) override {
    pEvent->ignore();
    if (m_pWindow && m_pWindow->IsInputEnabled()) AfxCallWindowProc(m_pWindow, WM_CLOSE, 0, 0);
  }

 private:
  DialogWindow* m_pWindow;
};

Qt::WindowFlags FlagsOf(const DialogTemplate& dlgTemplate, HWND hOwner) {
  Qt::WindowFlags flags = (hOwner ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
  if (dlgTemplate.dwStyle & WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (dlgTemplate.dwStyle & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (dlgTemplate.dwExStyle & WS_EX_CONTEXTHELP) flags |= Qt::WindowContextHelpButtonHint;
  return flags;
}

}  // namespace

DialogWindow::DialogWindow(CDialog& dlg, const DialogTemplate& dlgTemplate, HWND hOwner, BOOL bModal)
    : HWND__(new DialogWidget(this, FlagsOf(dlgTemplate, hOwner)), &dlg),
      m_dlg(dlg),
      m_template(dlgTemplate),
      m_hOwner(hOwner),
      m_bModal(bModal),
      m_pTop(m_pWidget.data()),
      m_pClient(new QWidget(m_pTop)) {
  const QFont font = DialogFont(dlgTemplate);
  m_pTop->setFont(font);
  m_dBaseX = BaseUnitX(dlgTemplate, font);
  m_nBaseY = QFontMetrics(font).height();

  m_pTop->setWindowTitle(AfxToQString(dlgTemplate.pszCaption));
  m_bInputEnabled = !(dlgTemplate.dwStyle & WS_DISABLED);
  if (bModal) m_pTop->setWindowModality(Qt::ApplicationModal);
  if (m_hOwner && m_hOwner->m_pWidget) {
    // Owned, not a child: a disabled owner must not disable its progress window.
    m_pTop->winId();
    m_pTop->windowHandle()->setTransientParent(m_hOwner->m_pWidget->window()->windowHandle());
  }

  int nMenuHeight = 0;
  if (dlgTemplate.nMenuID != 0) {
    auto* pMenuBar = new QMenuBar(m_pTop);
    pMenuBar->setNativeMenuBar(false);
    BuildMenu(dlgTemplate.nMenuID, pMenuBar);
    nMenuHeight = pMenuBar->sizeHint().height();
    pMenuBar->setGeometry(0, 0, PixelsX(dlgTemplate.cx), nMenuHeight);
  }
  m_pClient->setGeometry(0, nMenuHeight, PixelsX(dlgTemplate.cx), PixelsY(dlgTemplate.cy));
  m_pTop->setFixedSize(PixelsX(dlgTemplate.cx), nMenuHeight + PixelsY(dlgTemplate.cy));

  int nIndex = 0;
  for (const DialogControl& control : dlgTemplate.controls) {
    m_controls.push_back(AfxCreateControl(*this, control, nIndex++, m_pClient));
  }
  for (auto& pControl : m_controls) pControl->Attach(m_controls);
  NameFields();
}

DialogWindow::~DialogWindow() {
  m_controls.clear();
  auto* pTop = static_cast<DialogWidget*>(m_pTop);
  pTop->Forget();
  HideAndActivateOwner();
  if (AfxInDispatch()) {
    pTop->deleteLater();
    return;
  }
  delete pTop;
}

LRESULT DialogWindow::Proc(UINT message, WPARAM wParam, LPARAM lParam) {
  return WindowLayer::WindowProc(m_dlg, message, wParam, lParam);
}

LRESULT DialogWindow::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      return AfxCallWindowProc(this, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    case WM_SETICON: {
      const HICON hPrevious = wParam == ICON_BIG ? m_hIconBig : m_hIconSmall;
      SetIcon(wParam, reinterpret_cast<HICON>(lParam));
      return reinterpret_cast<LRESULT>(hPrevious);
    }
    default:
      return 0;
  }
}

CString DialogWindow::GetText() const { return AfxFromQString(m_pTop->windowTitle()); }

void DialogWindow::SetText(const CString& strText) { m_pTop->setWindowTitle(AfxToQString(strText)); }

ControlWindow* DialogWindow::FindControl(int nID) const {
  for (const auto& pControl : m_controls) {
    if (pControl->ID() == nID) return pControl.get();
  }
  return nullptr;
}

ControlWindow* DialogWindow::ControlOf(HWND hWnd) const {
  for (const auto& pControl : m_controls) {
    if (pControl.get() == hWnd) return pControl.get();
  }
  return nullptr;
}

void DialogWindow::NameFields() {
  ControlWindow* pLabel = nullptr;
  BOOL bFirst = FALSE;
  for (auto& pControl : m_controls) {
    if (pControl->NamesFields()) {
      pLabel = pControl.get();
      bFirst = TRUE;
    } else if (pLabel && pControl->IsNamedByLabel()) {
      pLabel->NameField(*pControl, bFirst);
      bFirst = FALSE;
    }
  }
}

int DialogWindow::PixelsX(int nUnits) const { return Scaled(nUnits, m_dBaseX, 4); }

int DialogWindow::PixelsY(int nUnits) const { return Scaled(nUnits, m_nBaseY, 8); }

void DialogWindow::Show() {
  const QPoint offset(PixelsX(m_template.x), PixelsY(m_template.y));
  QWidget* pOwner = m_hOwner ? m_hOwner->m_pWidget.data() : nullptr;
  QWidget* pOwnerClient = pOwner && m_hOwner->Dialog() ? m_hOwner->Dialog()->Client() : pOwner;
  QScreen* pScreen = pOwner ? pOwner->screen() : QGuiApplication::primaryScreen();
  if (m_template.dwStyle & DS_CENTER) {
    const QRect area = pOwner ? pOwner->window()->frameGeometry() : pScreen->availableGeometry();
    m_pTop->move(area.center() - QPoint(m_pTop->width() / 2, m_pTop->height() / 2));
  } else if (pOwnerClient) {
    m_pTop->move(pOwnerClient->mapToGlobal(QPoint(0, 0)) + offset);
  } else {
    m_pTop->move(pScreen->geometry().topLeft() + offset);
  }
  m_pTop->show();
  m_pTop->activateWindow();
}

// The owner takes the activation back, as Qt does not where no window manager gives it.
void DialogWindow::HideAndActivateOwner() {
  const bool bWasActive = m_pTop->isActiveWindow();
  m_pTop->hide();
  QWidget* pOwner = m_hOwner && m_hOwner->m_pWidget ? m_hOwner->m_pWidget->window() : nullptr;
  if (bWasActive && pOwner && pOwner->isVisible()) pOwner->activateWindow();
}

std::vector<ControlWindow*> DialogWindow::GroupOf(const ControlWindow* pControl) const {
  int nFirst = pControl->Index();
  while (nFirst > 0 && !(m_controls[static_cast<size_t>(nFirst)]->Style() & WS_GROUP)) --nFirst;
  std::vector<ControlWindow*> group{m_controls[static_cast<size_t>(nFirst)].get()};
  for (size_t i = static_cast<size_t>(nFirst) + 1; i < m_controls.size() && !(m_controls[i]->Style() & WS_GROUP); ++i) {
    group.push_back(m_controls[i].get());
  }
  return group;
}

void DialogWindow::BuildMenu(UINT nMenuID, QMenuBar* pMenuBar) {
  const MenuTemplate* pMenu = AfxFindMenuTemplate(nMenuID);
  if (!pMenu) return;
  auto* pTop = static_cast<DialogWidget*>(m_pTop);
  for (const MenuPopup& popup : pMenu->popups) {
    QMenu* pPopup = pMenuBar->addMenu(AfxToQString(popup.pszText));
    for (const MenuItem& item : popup.items) {
      if (!item.pszText) {
        pPopup->addSeparator();
        continue;
      }
      // The text after "\t" is Qt's shortcut column too; no QKeySequence is set, so keys still
      // go through the accelerator table only.
      QAction* pAction = pPopup->addAction(AfxToQString(item.pszText));
      const UINT nID = item.nID;
      QObject::connect(pAction, &QAction::triggered, pTop, [pTop, nID] {
        if (DialogWindow* pWindow = pTop->Window())
          AfxCallWindowProc(pWindow, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(nID), 0), 0);
      });
    }
  }
}

void DialogWindow::SetIcon(WPARAM nWhich, HICON hIcon) {
  (nWhich == ICON_BIG ? m_hIconBig : m_hIconSmall) = hIcon;
  QIcon icon;
  for (HICON hEach : {m_hIconBig, m_hIconSmall}) {
    if (!hEach) continue;
    for (const IconImage& image : hEach->images) icon.addPixmap(QPixmap(image.ppszXpm));
  }
  m_pTop->setWindowIcon(icon);
}
