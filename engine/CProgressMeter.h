#pragma once

#include "platform/runtime/WinTypes.h"

// The progress bookkeeping of a run: throttle, percentage and cancel flag. What is drawn and how
// the user is heard is the front end's: the window, the terminal, or a test's recorder. Positions
// are 64-bit: the window's runs stay below 2^31, the command line's may not.
class CProgressMeter {
 public:
  // Step does nothing until the position has advanced more than this since it last acted.
  static constexpr LONGLONG kStepThrottle = 65536;

  virtual ~CProgressMeter() = default;

  virtual void CreateProgressWindow() = 0;   // after m_nTotal is set
  virtual void DestroyProgressWindow() = 0;  // when the run is over

  void Start(LPCTSTR lpszCaption);
  BOOL Step(LONGLONG nPos) {
    if (nPos - m_nLastPos <= kStepThrottle) return m_bCancel;
    return Act(nPos);
  }
  // Of the positions nFrom, nFrom + nStride, nFrom + 2 * nStride and on, the first at which Step
  // would act. The calls of Step before it may be left out: they would only answer the cancel
  // flag, and only a Step that acts (or CancelRequested) changes the flag.
  LONGLONG NextActingStep(LONGLONG nFrom, LONGLONG nStride) const {
    const LONGLONG nActs = m_nLastPos + kStepThrottle + 1;
    if (nFrom >= nActs) return nFrom;
    return nFrom + (nActs - nFrom + nStride - 1) / nStride * nStride;
  }
  void Finish();
  void OnCancelButton() { m_bCancel = TRUE; }
  // Whether Cancel has been asked for, at a point of the run where no Step comes.
  BOOL CancelRequested() {
    HearCancel();
    return m_bCancel;
  }

  LONGLONG m_nTotal = 0;
  BOOL m_bCancel = FALSE;  // never cleared, not even by Start

 protected:
  virtual void ShowCaption(LPCTSTR lpszCaption) = 0;
  virtual void ShowPercent(int nPercent) = 0;  // the bar and its "%d%%" text
  virtual void Repaint() = 0;
  // Lets the user be heard (Cancel among others); called by every Step that acts.
  virtual void ProcessMessages(LONGLONG nPos) = 0;
  // Takes a cancel request that waits outside the window's messages (a signal, say).
  virtual void HearCancel() {}

 private:
  BOOL Act(LONGLONG nPos);

  int m_nLastPercent = 0;
  LONGLONG m_nLastPos = 0;
};
