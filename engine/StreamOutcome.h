#pragma once

#include "platform/files/CFileException.h"
#include "platform/runtime/WinTypes.h"

// What a stream to standard output did: every byte written, a cancel, or a failed write (m_error;
// EPIPE when the reader has gone).
struct StreamOutcome {
  enum Kind { Completed, Cancelled, FileError };

  BOOL IsCompleted() const { return m_kind == Completed; }

  Kind m_kind = Completed;
  CFileException m_error;
};
