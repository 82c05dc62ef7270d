#include "platform/runtime/QuietThread.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

std::thread StartQuietThread(std::function<void()> fnWork) {
  // A new thread inherits the mask of the one that starts it. The faults a thread's own access
  // raises stay open: blocked, the system would end the process on the first one.
  sigset_t quiet, before;
  sigfillset(&quiet);
  for (const int nFault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&quiet, nFault);
  pthread_sigmask(SIG_SETMASK, &quiet, &before);
  struct RestoreMask {
    sigset_t* pMask;
    ~RestoreMask() { pthread_sigmask(SIG_SETMASK, pMask, nullptr); }
  } restore{&before};
  return std::thread(std::move(fnWork));
}
