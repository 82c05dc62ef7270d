#include "platform/runtime/QuietThread.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

std::thread StartQuietThread(std::function<void()> fnWork) {
  // A new thread inherits the mask of the one that starts it.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  struct RestoreMask {
    sigset_t* pMask;
    ~RestoreMask() { pthread_sigmask(SIG_SETMASK, pMask, nullptr); }
  } restore{&before};
  return std::thread(std::move(fnWork));
}
