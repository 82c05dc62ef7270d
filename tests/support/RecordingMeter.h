#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/CProgressMeter.h"

// A progress meter that records what the run asks of it. The message processing of an acting
// Step can run a test's action, as a click or another program would between two blocks.
class RecordingMeter : public CProgressMeter {
 public:
  std::vector<std::string> calls;
  std::vector<LONGLONG> actedAt;  // positions of the Steps that acted
  std::function<void(RecordingMeter&, LONGLONG nPos)> onMessages;
  std::function<void(RecordingMeter&)> onHearCancel;  // where the run listens outside a Step

  // Presses Cancel during the nth acting Step (counting from 1) of the run.
  void CancelAtActingStep(int n) {
    onMessages = [n](RecordingMeter& meter, LONGLONG) {
      if (static_cast<int>(meter.actedAt.size()) == n) meter.OnCancelButton();
    };
  }

  void CreateProgressWindow() override { calls.push_back("create " + std::to_string(m_nTotal)); }
  void DestroyProgressWindow() override { calls.push_back("destroy"); }

 protected:
  void ShowCaption(LPCTSTR lpszCaption) override { calls.push_back(std::string("caption ") + lpszCaption); }
  void ShowPercent(int nPercent) override { calls.push_back("percent " + std::to_string(nPercent)); }
  void Repaint() override { calls.push_back("repaint"); }
  void ProcessMessages(LONGLONG nPos) override {
    calls.push_back("messages " + std::to_string(nPos));
    actedAt.push_back(nPos);
    if (onMessages) onMessages(*this, nPos);
  }
  void HearCancel() override {
    if (onHearCancel) onHearCancel(*this);
  }
};
