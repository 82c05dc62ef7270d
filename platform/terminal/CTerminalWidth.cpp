#include "platform/terminal/CTerminalWidth.h"

#include <sys/ioctl.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t g_nChanges = 0;

extern "C" void OnResize(int) { g_nChanges = g_nChanges + 1; }

}  // namespace

CTerminalWidth::CTerminalWidth(int fd) : m_fd(fd), m_nChangesSeen(static_cast<unsigned>(g_nChanges)) {
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  // A write under way goes on rather than failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &m_previous);
  m_nColumns = Ask();
}

CTerminalWidth::~CTerminalWidth() { sigaction(SIGWINCH, &m_previous, nullptr); }

int CTerminalWidth::Columns() {
  const auto nChanges = static_cast<unsigned>(g_nChanges);
  if (nChanges != m_nChangesSeen) {
    m_nChangesSeen = nChanges;
    m_nColumns = Ask();
  }
  return m_nColumns;
}

int CTerminalWidth::Ask() const {
  struct winsize size {};
  if (::ioctl(m_fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}
