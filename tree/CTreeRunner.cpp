#include "tree/CTreeRunner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/runtime/QuietThread.h"

void CTreeRunner::Work(const FileFunction& fnFile) {
  CTreeJob job;
  while (!m_bStop.load(std::memory_order_relaxed)) {
    const ULONGLONG nIndex = m_nNext.fetch_add(1);
    if (nIndex >= m_nEnd) return;
    if (!fnFile(nIndex, job)) {
      m_bFailed = true;
      m_bStop = true;
      return;
    }
    m_nFiles.fetch_add(1, std::memory_order_relaxed);
  }
}

BOOL CTreeRunner::Run(ULONGLONG nFirst, ULONGLONG nEnd, const FileFunction& fnFile, const PollFunction& fnPoll) {
  m_nEnd = nEnd;
  m_nNext = nFirst;
  m_nStartedEnd = nFirst;
  m_bStop = false;
  m_bFailed = false;
  m_bCancelled = FALSE;
  if (nFirst >= nEnd) return TRUE;
  const ULONGLONG nJobs = std::min<ULONGLONG>(static_cast<ULONGLONG>(m_nJobs), nEnd - nFirst);

  std::mutex mutex;
  std::condition_variable ended;
  ULONGLONG nRunning = 0;
  std::vector<std::thread> threads;
  for (ULONGLONG i = 0; i < nJobs; ++i) {
    try {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        ++nRunning;
      }
      threads.push_back(StartQuietThread([&] {
        Work(fnFile);
        const std::lock_guard<std::mutex> lock(mutex);
        --nRunning;
        ended.notify_all();
      }));
    } catch (const std::system_error&) {
      // Fewer threads than asked for do the same work.
      const std::lock_guard<std::mutex> lock(mutex);
      --nRunning;
      break;
    }
  }
  if (threads.empty()) {
    Work(fnFile);
  } else {
    std::unique_lock<std::mutex> lock(mutex);
    while (nRunning > 0) {
      if (ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return nRunning == 0; })) break;
      lock.unlock();
      if (fnPoll && fnPoll(Current()) && !m_bStop) {
        m_bCancelled = !m_bFailed;
        m_bStop = true;
      }
      lock.lock();
    }
  }
  for (std::thread& thread : threads) thread.join();
  m_nStartedEnd = std::min(m_nNext.load(), nEnd);
  return !m_bFailed && !m_bCancelled;
}
