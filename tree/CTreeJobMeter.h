#pragma once

#include <atomic>

#include "engine/CProgressMeter.h"
#include "platform/runtime/WinTypes.h"

// The progress meter of one file of a set: nothing to draw; it hears the set's stop, so that a
// file under way ends at its next step when the set is cancelled or another file failed.
class CTreeJobMeter : public CProgressMeter {
 public:
  explicit CTreeJobMeter(const std::atomic<bool>& bStop) : m_bStop(bStop) {}

  void CreateProgressWindow() override {}
  void DestroyProgressWindow() override {}

 protected:
  void ShowCaption(LPCTSTR) override {}
  void ShowPercent(int) override {}
  void Repaint() override {}
  void ProcessMessages(LONGLONG) override { HearCancel(); }
  void HearCancel() override {
    if (m_bStop.load(std::memory_order_relaxed)) OnCancelButton();
  }

 private:
  const std::atomic<bool>& m_bStop;
};
