#pragma once

#include <vector>

#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/WinTypes.h"

// What one job of a set keeps while it does one file after another on its thread: the random
// generator its files are drawn from, so that files made at once each get their own seed's bytes.
class CTreeJob {
 public:
  CRandomStream m_stream;
  std::vector<BYTE> m_buffer;               // for reading a file back
  ULONGLONG m_nFolderMade = ~ULONGLONG{0};  // the deepest folder this job last made sure of
};
