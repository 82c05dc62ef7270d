#include "engine/CBuildOutcome.h"

#include <utility>

CBuildOutcome CBuildOutcome::MakeCompleted(BOOL bProgressShown) { return CBuildOutcome(Completed, bProgressShown); }

CBuildOutcome CBuildOutcome::MakeCancelled(BOOL bProgressShown, Pass pass, LONGLONG nAt,
                                           std::unique_ptr<CHeldOutput> pHeld) {
  CBuildOutcome outcome(Cancelled, bProgressShown);
  outcome.m_pass = pass;
  outcome.m_nCancelledAt = nAt;
  outcome.m_pHeld = std::move(pHeld);
  return outcome;
}

CBuildOutcome CBuildOutcome::MakeFileError(BOOL bProgressShown, const CFileException& error) {
  CBuildOutcome outcome(FileError, bProgressShown);
  outcome.m_error = error;
  return outcome;
}

BOOL CBuildOutcome::Keep() {
  if (!m_pHeld) return m_kind != FileError;
  try {
    m_pHeld->Complete();
  } catch (const CFileException& e) {
    Discard();
    m_kind = FileError;
    m_error = e;
    return FALSE;
  }
  m_pHeld.reset();
  return TRUE;
}

void CBuildOutcome::Discard() {
  if (!m_pHeld) return;
  m_pHeld->Delete();
  m_pHeld.reset();
}
