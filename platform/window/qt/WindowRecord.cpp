#include "platform/window/qt/WindowRecord.h"

#include <exception>
#include <unordered_map>

#include "lang/Translate.h"
#include "platform/files/CException.h"
#include "platform/messages/AfxMessageBox.h"
#include "platform/window/qt/DialogWindow.h"
#include "platform/window/qt/QtWindow.h"

namespace {

std::unordered_map<const QObject*, HWND__*>& Registry() {
  static std::unordered_map<const QObject*, HWND__*> registry;
  return registry;
}

int g_nDispatchDepth = 0;

// The text for an exception that is not one of the program's own reports.
constexpr const char* kUnexpectedError = N_("処理中に予期しないｴﾗｰが発生しました｡");

void ReportStrayException() {
  try {
    throw;
  } catch (const CException& e) {
    e.ReportError(MB_OK | MB_ICONHAND);
  } catch (const std::exception& e) {
    AfxMessageBox(CString(Tr(kUnexpectedError)) + "\n" + e.what(), MB_OK | MB_ICONHAND);
  } catch (...) {
    AfxMessageBox(CString(Tr(kUnexpectedError)), MB_OK | MB_ICONHAND);
  }
}

template <typename Result, typename Call>
Result CallGuarded(Call&& fnCall) {
  struct Depth {
    Depth() { ++g_nDispatchDepth; }
    ~Depth() { --g_nDispatchDepth; }
  } depth;
  try {
    return fnCall();
  } catch (...) {
    try {
      ReportStrayException();
    } catch (...) {
      // The report itself failed; the event loop must still not see it.
    }
  }
  return Result{};
}

}  // namespace

HWND__::HWND__(QWidget* pWidget, CWnd* pPermanent) : m_pWidget(pWidget), m_pPermanent(pPermanent) {
  Registry()[pWidget] = this;
}

HWND__::~HWND__() {
  auto& registry = Registry();
  for (auto it = registry.begin(); it != registry.end();) {
    it = it->second == this ? registry.erase(it) : std::next(it);
  }
}

LRESULT AfxCallWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hWnd) return 0;
  return CallGuarded<LRESULT>([&] { return hWnd->Proc(message, wParam, lParam); });
}

BOOL AfxCallGuarded(const std::function<BOOL()>& fnCall) { return CallGuarded<BOOL>(fnCall); }

BOOL AfxInDispatch() { return g_nDispatchDepth > 0; }

HWND AfxFindWindow(const QObject* pObject) {
  const auto& registry = Registry();
  for (; pObject; pObject = pObject->parent()) {
    auto it = registry.find(pObject);
    if (it != registry.end()) return it->second;
    // A window of its own (a message box, a file dialog) is no part of the dialog that owns it;
    // a pop-up (a dropped list, a menu) is.
    const auto* pWidget = qobject_cast<const QWidget*>(pObject);
    if (pWidget && pWidget->isWindow() && pWidget->windowType() != Qt::Popup) return nullptr;
  }
  return nullptr;
}

QString AfxToQString(const CString& str) { return QString::fromUtf8(str.data(), str.size()); }

CString AfxFromQString(const QString& str) { return str.toUtf8().toStdString(); }

QWidget* AfxWidgetOf(HWND hWnd) { return hWnd ? hWnd->m_pWidget.data() : nullptr; }

HWND AfxWindowOfWidget(const QWidget* pWidget) { return AfxFindWindow(pWidget); }
