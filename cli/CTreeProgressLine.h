#pragma once

#include <chrono>
#include <optional>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"
#include "platform/terminal/CTerminalWidth.h"

// The one progress line of a set on standard error: the set's folder, files done of all, bytes,
// speed, time left; within the terminal's width, the folder's name shortened first.
class CTreeProgressLine {
 public:
  CTreeProgressLine(bool bShow, CString strFolder, ULONGLONG nFiles, ULONGLONG nBytes);
  ~CTreeProgressLine() { End(); }
  CTreeProgressLine(const CTreeProgressLine&) = delete;
  CTreeProgressLine& operator=(const CTreeProgressLine&) = delete;

  void Draw(ULONGLONG nFilesDone, ULONGLONG nBytesDone);
  // Ends the line, so that messages start on one of their own.
  void End();

 private:
  bool m_bShow;
  bool m_bOpen = false;
  CString m_strFolder;
  std::optional<CTerminalWidth> m_width;
  ULONGLONG m_nFiles;
  ULONGLONG m_nBytes;
  std::chrono::steady_clock::time_point m_start;
};
