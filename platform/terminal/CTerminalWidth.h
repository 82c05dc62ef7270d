#pragma once

#include <signal.h>

// The width in columns of the terminal on a descriptor, asked again once the terminal has said it
// changed (SIGWINCH, heard for as long as the object lives).
class CTerminalWidth {
 public:
  explicit CTerminalWidth(int fd);
  ~CTerminalWidth();
  CTerminalWidth(const CTerminalWidth&) = delete;
  CTerminalWidth& operator=(const CTerminalWidth&) = delete;

  // 0 where the descriptor is no terminal, or the terminal does not say.
  int Columns();

 private:
  int Ask() const;

  int m_fd;
  int m_nColumns;
  unsigned m_nChangesSeen;
  struct sigaction m_previous;
};
