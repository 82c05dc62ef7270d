#include "cli/CTreeProgressLine.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "cli/FitColumns.h"
#include "cli/ReportText.h"

CTreeProgressLine::CTreeProgressLine(bool bShow, CString strFolder, ULONGLONG nFiles, ULONGLONG nBytes)
    : m_bShow(bShow),
      m_strFolder(std::move(strFolder)),
      m_nFiles(nFiles),
      m_nBytes(nBytes),
      m_start(std::chrono::steady_clock::now()) {
  if (m_bShow) m_width.emplace(STDERR_FILENO);
}

void CTreeProgressLine::Draw(ULONGLONG nFilesDone, ULONGLONG nBytesDone) {
  if (!m_bShow) return;
  const double nSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  char sz[256];
  std::snprintf(sz, sizeof sz, ": %llu / %llu files  %s / %s", static_cast<unsigned long long>(nFilesDone),
                static_cast<unsigned long long>(m_nFiles), Mebibytes(static_cast<double>(nBytesDone)).c_str(),
                Mebibytes(static_cast<double>(m_nBytes)).c_str());
  const CString strLine =
      "\r\033[K" + FitToColumns(m_strFolder, sz + SpeedAndTimeLeft(nBytesDone, m_nBytes, nSeconds), m_width->Columns());
  std::fputs(strLine.c_str(), stderr);
  std::fflush(stderr);
  m_bOpen = true;
}

void CTreeProgressLine::End() {
  if (!m_bOpen) return;
  std::fputc('\n', stderr);
  m_bOpen = false;
}
