#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "engine/CProgressMeter.h"
#include "platform/runtime/CString.h"
#include "platform/terminal/CTerminalWidth.h"

// Progress on one line of standard error: the pass, percentage, bytes, speed and time left.
// Ctrl+C, SIGTERM and SIGHUP are the Cancel button: heard at the next Step that acts, or where the
// run asks without a Step.
class CTerminalMeter : public CProgressMeter {
 public:
  explicit CTerminalMeter(bool bShowProgress) : m_bShowProgress(bShowProgress) {
    if (m_bShowProgress) m_width.emplace(STDERR_FILENO);
  }

  // Turns Ctrl+C, SIGTERM and SIGHUP into a cancel request for as long as the object lives. With
  // nEndStatus they end the process at once with that status instead: for runs that leave no file
  // to decide about, and may be blocked in a write to a reader that does not read.
  class InterruptScope {
   public:
    explicit InterruptScope(std::optional<int> nEndStatus = std::nullopt);
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

   private:
    struct sigaction m_previous[3];
  };

  void CreateProgressWindow() override {}
  void DestroyProgressWindow() override;

 protected:
  void ShowCaption(LPCTSTR lpszCaption) override;
  void ShowPercent(int nPercent) override;
  void Repaint() override;
  void ProcessMessages(LONGLONG nPos) override;
  void HearCancel() override;

 private:
  using Clock = std::chrono::steady_clock;
  void Draw();

  bool m_bShowProgress;
  std::optional<CTerminalWidth> m_width;  // the line is cut to it
  bool m_bLineOpen = false;
  CString m_strCaption;
  int m_nPercent = 0;
  long long m_nPos = 0;
  Clock::time_point m_passStart{};
  Clock::time_point m_lastDraw{};
};
