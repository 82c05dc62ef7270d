#pragma once

#include <memory>

#include "engine/CHeldOutput.h"
#include "platform/files/CFileException.h"
#include "platform/runtime/WinTypes.h"

// What one run of BuildOutputFile did; the front end tells it to the user.
//  - Completed: the file is whole, of its size.
//  - Cancelled: the pass that heard the cancel, and where; the file is held open and short until
//    the caller keeps it (Keep) or deletes it (Discard).
//  - FileError: the failure (its cause, the system's error number, the file concerned); the
//    output the run had opened is already deleted, so that its space is free when it is told.
// A file still held when the outcome goes is deleted: a partial file stays only when kept.
// When the run showed a progress window, it is still up: the front end removes it.
class CBuildOutcome {
 public:
  enum Kind { Completed, Cancelled, FileError };
  enum Pass { ContentPass, RecordPass, AfterTheLastStep };

  static CBuildOutcome MakeCompleted(BOOL bProgressShown);
  static CBuildOutcome MakeCancelled(BOOL bProgressShown, Pass pass, LONGLONG nAt, std::unique_ptr<CHeldOutput> pHeld);
  static CBuildOutcome MakeFileError(BOOL bProgressShown, const CFileException& error);

  CBuildOutcome(CBuildOutcome&&) = default;
  ~CBuildOutcome() { Discard(); }

  Kind GetKind() const { return m_kind; }
  BOOL ProgressShown() const { return m_bProgressShown; }
  const CFileException& Error() const { return m_error; }
  Pass CancelledIn() const { return m_pass; }
  // The file position at which the cancel was heard: where the pass stopped laying.
  LONGLONG CancelledAt() const { return m_nCancelledAt; }
  BOOL HoldsFile() const { return m_pHeld != nullptr; }

  // Cancelled: completes the held file. FALSE when that fails: the file is deleted, and the
  // outcome is then that file error.
  BOOL Keep();
  // Deletes the held file, if any.
  void Discard();

 private:
  CBuildOutcome(Kind kind, BOOL bProgressShown) : m_kind(kind), m_bProgressShown(bProgressShown) {}

  Kind m_kind;
  BOOL m_bProgressShown;
  CFileException m_error;
  Pass m_pass = AfterTheLastStep;
  LONGLONG m_nCancelledAt = 0;
  std::unique_ptr<CHeldOutput> m_pHeld;
};
