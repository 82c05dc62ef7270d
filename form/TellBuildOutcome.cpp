#include "form/TellBuildOutcome.h"

#include "platform/messages/AfxMessageBox.h"
#include "res/resource.h"

void ShowFileError(const CFileException& error) {
  if (error.m_cause == CFileException::directIoRefused) {
    AfxMessageBox(IDS_DIRECT_IO_REFUSED, MB_ICONEXCLAMATION);
    return;
  }
  error.ReportError(MB_ICONEXCLAMATION);
}

BOOL TellBuildOutcome(CBuildOutcome& outcome, CProgressMeter& progress, const std::function<bool()>& fnEnding) {
  if (outcome.GetKind() == CBuildOutcome::FileError) {
    ShowFileError(outcome.Error());
    if (outcome.ProgressShown()) progress.DestroyProgressWindow();
    return FALSE;
  }
  if (outcome.ProgressShown()) progress.DestroyProgressWindow();
  if (outcome.GetKind() == CBuildOutcome::Completed) {
    AfxMessageBox(IDS_GENERATED, MB_OK | MB_ICONINFORMATION);
    return TRUE;
  }
  const int nAnswer = AfxMessageBox(IDS_CANCELLED_DELETE, MB_YESNO | MB_ICONHAND);
  if (nAnswer == IDYES || fnEnding()) {
    outcome.Discard();
  } else if (!outcome.Keep()) {
    ShowFileError(outcome.Error());
  }
  return FALSE;
}
