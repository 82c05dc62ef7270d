#pragma once

#include "platform/runtime/WinTypes.h"

// The progress bookkeeping of a run: throttle, percentage and cancel flag. What is drawn and how
// the user is heard is the front end's: the window, the terminal, or a test's recorder.
class CProgressMeter {
 public:
  // Step does nothing until the position has advanced more than this since it last acted.
  static constexpr int kStepThrottle = 65536;

  virtual ~CProgressMeter() = default;

  virtual void CreateProgressWindow() = 0;   // after m_nTotal is set
  virtual void DestroyProgressWindow() = 0;  // when the run is over

  void Start(LPCTSTR lpszCaption);
  BOOL Step(int nPos) {
    if (nPos - m_nLastPos <= kStepThrottle) return m_bCancel;
    return Act(nPos);
  }
  void Finish();
  void OnCancelButton() { m_bCancel = TRUE; }

  int m_nTotal = 0;
  BOOL m_bCancel = FALSE;  // never cleared, not even by Start

 protected:
  virtual void ShowCaption(LPCTSTR lpszCaption) = 0;
  virtual void ShowPercent(int nPercent) = 0;  // the bar and its "%d%%" text
  virtual void Repaint() = 0;
  // Lets the user be heard (Cancel among others); called by every Step that acts.
  virtual void ProcessMessages(int nPos) = 0;

 private:
  BOOL Act(int nPos);

  int m_nLastPercent = 0;
  int m_nLastPos = 0;
};
