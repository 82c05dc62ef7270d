#pragma once

#include <signal.h>

#include <memory>

class QSocketNotifier;

// SIGTERM and SIGHUP (a session ending, a closed terminal, kill) close the program the way its
// user would, for as long as the object lives. The handler only writes the signal's number into
// a pipe; the event loop reads it, and from there each dialog gets WM_CLOSE through the dispatch
// point: a run's progress window cancels the run, the main window ends. Qt's own boxes and file
// dialogs are closed unanswered, and none is shown any more.
class EndingSignals {
 public:
  EndingSignals();
  ~EndingSignals();  // the previous handlers come back
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // Ends the process by the signal that ended the program, if one did, as a program without a
  // handler would have ended; returns otherwise.
  static void EndAsSignalled();

 private:
  int m_fds[2] = {-1, -1};
  struct sigaction m_previous[2];
  std::unique_ptr<QSocketNotifier> m_pNotifier;
};
