#pragma once

#include <vector>

#include "platform/messages/CMessageSink.h"
#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// What one job of a set keeps while it does one file after another on its thread: a random
// generator of its own, and a message sink that keeps a file's report for the set to tell rather
// than showing it. Made on the job's own thread, which it serves for its life.
class CTreeJob : public CMessageSink {
 public:
  CTreeJob();
  ~CTreeJob() override;
  CTreeJob(const CTreeJob&) = delete;
  CTreeJob& operator=(const CTreeJob&) = delete;

  // A cancelled file's partial bytes are always deleted; a report is kept, not shown.
  int Show(UINT nIDPrompt, UINT nType, const CString& strText) override;
  // The last file's report of a failure, emptied.
  CString TakeReport();

  std::vector<BYTE> m_buffer;              // for reading a file back
  ULONGLONG m_nFolderMade = ~ULONGLONG{0};  // the deepest folder this job last made sure of

 private:
  CRandomStream m_stream;
  CRandomStream* m_pPreviousStream;
  CMessageSink* m_pPreviousSink;
  CString m_strReport;
};
