#include "platform/window/qt/EndingSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include "platform/window/CWinApp.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/qt/WindowRecord.h"

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP};

int g_nReadFd = -1;
int g_nWriteFd = -1;
int g_nEndingSignal = 0;

extern "C" void OnEndingSignal(int nSignal) {
  const int nSavedErrno = errno;
  const unsigned char chSignal = static_cast<unsigned char>(nSignal);
  // A full pipe already holds a request to end; one is enough.
  [[maybe_unused]] const ssize_t nWritten = ::write(g_nWriteFd, &chSignal, 1);
  errno = nSavedErrno;
}

// Each dialog of the layer as its close box would have it, even one that takes no input now
// (the main window during a run).
void CloseEveryDialog() {
  std::vector<QPointer<QWidget>> dialogs;
  for (QWidget* pWidget : QApplication::topLevelWidgets()) {
    HWND hWnd = AfxFindWindow(pWidget);
    if (hWnd && hWnd->m_pWidget == pWidget && pWidget->isVisible()) dialogs.emplace_back(pWidget);
  }
  for (const QPointer<QWidget>& pWidget : dialogs) {
    // An earlier close may have taken this one down.
    if (HWND hWnd = pWidget ? AfxFindWindow(pWidget) : nullptr) AfxCallWindowProc(hWnd, WM_CLOSE, 0, 0);
  }
}

void EndProgram(int nSignal) {
  if (g_nEndingSignal) return;
  g_nEndingSignal = nSignal;
  // Rejected, a box answers No and a file dialog chooses nothing: nobody agreed to anything.
  for (QWidget* pWidget : QApplication::topLevelWidgets()) {
    auto* pDialog = qobject_cast<QDialog*>(pWidget);
    if (pDialog && pDialog->isVisible()) pDialog->reject();
  }
  CloseEveryDialog();
}

void TakeWaitingSignal() {
  if (g_nReadFd < 0) return;
  unsigned char chSignal = 0;
  int nSignal = 0;
  while (::read(g_nReadFd, &chSignal, 1) == 1) {
    if (!nSignal) nSignal = chSignal;
  }
  if (!nSignal) return;
  AfxCallGuarded([nSignal] {
    EndProgram(nSignal);
    return TRUE;
  });
}

}  // namespace

EndingSignals::EndingSignals() {
  if (::pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  g_nReadFd = m_fds[0];
  g_nWriteFd = m_fds[1];
  m_pNotifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
  QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, [] { TakeWaitingSignal(); });
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  // A write of the run that the signal interrupts goes on.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &action, &m_previous[i]);
}

EndingSignals::~EndingSignals() {
  if (m_fds[0] < 0) return;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &m_previous[i], nullptr);
  m_pNotifier.reset();
  g_nReadFd = -1;
  g_nWriteFd = -1;
  ::close(m_fds[0]);
  ::close(m_fds[1]);
}

// A shell then sees 128 + the signal, and a session manager a clean end on its request.
void EndingSignals::EndAsSignalled() {
  if (!g_nEndingSignal) return;
  std::signal(g_nEndingSignal, SIG_DFL);
  std::raise(g_nEndingSignal);
}

int AfxEndingSignal() { return g_nEndingSignal; }

int AfxPollEndingSignal() {
  TakeWaitingSignal();
  return g_nEndingSignal;
}
