#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/VerifyOutputFile.h"
#include "platform/files/CFileException.h"
#include "platform/folders/CFolderBelow.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"
#include "tree/CTreeLayout.h"
#include "tree/CTreeRunner.h"

// Checks the files of a set against what its settings make: every file of an index range in
// parallel, and the files below the set's folder that are none of its own.
class CTreeVerifier {
 public:
  // A file that is not as expected.
  struct FileReport {
    // Missing: nothing of the set's is there: nothing at all, or (strError tells) a link at some
    // level, a folder, a device, a FIFO or a socket, which is neither followed nor opened.
    enum Kind { Differs, Missing, Unreadable, NotInSet };
    Kind kind = Differs;
    CString strPath;  // relative to the set's folder
    ULONGLONG nExpectedSize = 0;
    VerifyResult result;  // Differs: the first difference
    CString strError;     // Unreadable: the file error's message
  };
  struct Summary {
    ULONGLONG nChecked = 0;  // files of the range compared to their end, as expected or not
    ULONGLONG nBytes = 0;    // bytes of the files found as expected
    ULONGLONG nDiffer = 0;
    ULONGLONG nMissing = 0;
    ULONGLONG nUnreadable = 0;
    ULONGLONG nNotInSet = 0;
    BOOL bCancelled = FALSE;
    BOOL bContentCompared = TRUE;  // FALSE for undefined content: lengths and records only
  };
  // Called for each file that is not as expected, one at a time, from the jobs' threads; the files
  // of the set in index order, then those that are not its own.
  using ReportFunction = std::function<void(const FileReport& report)>;

  // nAheadPerJob: how far each job may run ahead of the first file not yet done, so that the
  // reports held back for the order stay few.
  static constexpr ULONGLONG kAheadPerJob = 64;
  CTreeVerifier(const CTreeLayout& layout, int nJobs, ULONGLONG nAheadPerJob = kAheadPerJob)
      : m_layout(layout), m_runner(nJobs), m_window(nAheadPerJob * static_cast<ULONGLONG>(nJobs < 1 ? 1 : nJobs)) {}

  // Files [nFirst, nEnd) of the set; adds to summary.
  void VerifyFiles(ULONGLONG nFirst, ULONGLONG nEnd, const ReportFunction& fnReport,
                   const CTreeRunner::PollFunction& fnPoll, Summary& summary);
  // Everything below the set's folder that is not one of its files, its manifest or SHA256SUMS,
  // but for what stands at a file's own name, told as that file. Links are not descended into. A
  // folder that cannot be listed raises CFileException.
  void FindOthers(const ReportFunction& fnReport, Summary& summary);

 private:
  bool VerifyFile(ULONGLONG nIndex, CTreeJob& job);
  bool WaitForRoom(ULONGLONG nIndex);
  void Done(ULONGLONG nIndex, std::optional<FileReport> report, bool bChecked, ULONGLONG nBytes);
  void Tell(const FileReport& report);

  void OpenRoot();

  const CTreeLayout& m_layout;
  CTreeRunner m_runner;
  // The set's folder, each name below reached from it without following links.
  CFolderBelow m_root;
  std::optional<CFileException> m_rootError;
  std::mutex m_mutex;
  const ReportFunction* m_pfnReport = nullptr;
  Summary* m_pSummary = nullptr;
  // File i's state at i % the window's size, for the files from the first not yet done on.
  struct Slot {
    bool bDone = false;
    std::optional<FileReport> report;
  };
  std::vector<Slot> m_window;
  std::atomic<ULONGLONG> m_nDoneBelow{0};  // every file before this one is done and told
  ULONGLONG m_nEnd = 0;
  std::condition_variable m_moved;  // m_nDoneBelow has moved on
  int m_nWaiting = 0;               // jobs waiting for it
};
