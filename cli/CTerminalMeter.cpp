#include "cli/CTerminalMeter.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iterator>

#include "cli/FitColumns.h"
#include "cli/ReportText.h"
#include "lang/Translate.h"

namespace {

volatile std::sig_atomic_t g_bInterrupted = 0;
volatile std::sig_atomic_t g_bEndAtOnce = 0;
volatile std::sig_atomic_t g_nEndStatus = 0;
volatile std::sig_atomic_t g_bLineOpen = 0;  // the progress line wants its newline

extern "C" void OnInterrupt(int) {
  g_bInterrupted = 1;
  if (!g_bEndAtOnce) return;
  if (g_bLineOpen) (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(g_nEndStatus);
}

// A closed terminal (SIGHUP) or a request to end (SIGTERM, from timeout or kill) is a cancel as
// Ctrl+C is: the partial file is then deleted rather than left looking complete.
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

}  // namespace

CTerminalMeter::InterruptScope::InterruptScope(std::optional<int> nEndStatus) {
  g_bInterrupted = 0;
  g_nEndStatus = nEndStatus.value_or(0);
  g_bEndAtOnce = nEndStatus.has_value();
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  static_assert(std::size(kCancelSignals) == sizeof m_previous / sizeof m_previous[0]);
  for (size_t i = 0; i < std::size(kCancelSignals); ++i) sigaction(kCancelSignals[i], &action, &m_previous[i]);
}

CTerminalMeter::InterruptScope::~InterruptScope() {
  for (size_t i = 0; i < std::size(kCancelSignals); ++i) sigaction(kCancelSignals[i], &m_previous[i], nullptr);
  g_bEndAtOnce = 0;
}

void CTerminalMeter::DestroyProgressWindow() {
  if (!m_bLineOpen) return;
  std::fputc('\n', stderr);
  m_bLineOpen = false;
  g_bLineOpen = 0;
}

void CTerminalMeter::ShowCaption(LPCTSTR lpszCaption) {
  m_strCaption = Tr(lpszCaption);
  m_nPos = 0;
  m_passStart = Clock::now();
}

void CTerminalMeter::ShowPercent(int nPercent) {
  m_nPercent = nPercent;
  if (nPercent == 100) m_nPos = m_nTotal;
}

void CTerminalMeter::Repaint() { Draw(); }

void CTerminalMeter::HearCancel() {
  if (g_bInterrupted) OnCancelButton();
}

void CTerminalMeter::ProcessMessages(LONGLONG nPos) {
  HearCancel();
  m_nPos = nPos;
  if (Clock::now() - m_lastDraw >= kRedrawInterval) Draw();
}

void CTerminalMeter::Draw() {
  if (!m_bShowProgress) return;
  m_lastDraw = Clock::now();
  const double nSeconds = std::chrono::duration<double>(m_lastDraw - m_passStart).count();
  char sz[160];
  std::snprintf(sz, sizeof sz, " %3d%%  %s / %s", m_nPercent, Mebibytes(static_cast<double>(m_nPos)).c_str(),
                Mebibytes(static_cast<double>(m_nTotal)).c_str());
  const CString strRest =
      m_strCaption + sz + SpeedAndTimeLeft(static_cast<ULONGLONG>(m_nPos), static_cast<ULONGLONG>(m_nTotal), nSeconds);
  const CString strLine = "\r\033[K" + FitToColumns("", strRest, m_width->Columns());
  std::fputs(strLine.c_str(), stderr);
  std::fflush(stderr);
  m_bLineOpen = true;
  g_bLineOpen = 1;
}
