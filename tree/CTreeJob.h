#pragma once

#include <vector>

#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/WinTypes.h"

// What one job of a set keeps while it does one file after another on its thread: a random
// generator of its own. Made on the job's own thread, which it serves for its life.
class CTreeJob {
 public:
  CTreeJob();
  ~CTreeJob();
  CTreeJob(const CTreeJob&) = delete;
  CTreeJob& operator=(const CTreeJob&) = delete;

  std::vector<BYTE> m_buffer;              // for reading a file back
  ULONGLONG m_nFolderMade = ~ULONGLONG{0};  // the deepest folder this job last made sure of

 private:
  CRandomStream m_stream;
  CRandomStream* m_pPreviousStream;
};
