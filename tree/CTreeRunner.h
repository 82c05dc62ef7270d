#pragma once

#include <atomic>
#include <functional>

#include "platform/runtime/WinTypes.h"
#include "tree/CTreeJob.h"

// Runs a piece of work for every file of an index range on a number of jobs (threads), handing the
// indices out in order, so that memory grows with the jobs and never with the files.
class CTreeRunner {
 public:
  struct Progress {
    ULONGLONG nFiles = 0;  // done
    ULONGLONG nBytes = 0;
  };
  // One file's work, on a job's thread; false stops the run (the file keeps its reason).
  using FileFunction = std::function<bool(ULONGLONG nIndex, CTreeJob& job)>;
  // Called on the calling thread about ten times a second while the jobs run; true cancels.
  using PollFunction = std::function<bool(const Progress& progress)>;

  explicit CTreeRunner(int nJobs) : m_nJobs(nJobs < 1 ? 1 : nJobs) {}

  // TRUE when fnFile returned true for every index of [nFirst, nEnd). A stop (a file's false, or
  // the poll's cancel) lets the files under way end at their next step and starts no other.
  BOOL Run(ULONGLONG nFirst, ULONGLONG nEnd, const FileFunction& fnFile, const PollFunction& fnPoll);

  // The set's stop, for the files' progress meters to hear.
  const std::atomic<bool>& StopFlag() const { return m_bStop; }
  // Whether the poll cancelled the run.
  BOOL Cancelled() const { return m_bCancelled; }
  // The indices below this one were started; nFirst before a run.
  ULONGLONG StartedEnd() const { return m_nStartedEnd; }
  // What the files' work has added up to.
  void AddBytes(ULONGLONG nBytes) { m_nBytes.fetch_add(nBytes, std::memory_order_relaxed); }
  Progress Current() const { return {m_nFiles.load(), m_nBytes.load()}; }

 private:
  void Work(const FileFunction& fnFile);

  int m_nJobs;
  ULONGLONG m_nEnd = 0;
  std::atomic<ULONGLONG> m_nNext{0};
  std::atomic<ULONGLONG> m_nFiles{0};
  std::atomic<ULONGLONG> m_nBytes{0};
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bFailed{false};
  BOOL m_bCancelled = FALSE;
  ULONGLONG m_nStartedEnd = 0;
};
