#include "cli/CTreeProgressLine.h"

#include <cstdio>
#include <utility>

#include "cli/ReportText.h"

CTreeProgressLine::CTreeProgressLine(bool bShow, CString strCaption, ULONGLONG nFiles, ULONGLONG nBytes)
    : m_bShow(bShow), m_strCaption(std::move(strCaption)), m_nFiles(nFiles), m_nBytes(nBytes),
      m_start(std::chrono::steady_clock::now()) {}

void CTreeProgressLine::Draw(ULONGLONG nFilesDone, ULONGLONG nBytesDone) {
  if (!m_bShow) return;
  const double nSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  char sz[256];
  std::snprintf(sz, sizeof sz, "\r\033[K%s %llu / %llu files  %s / %s", m_strCaption.c_str(),
                static_cast<unsigned long long>(nFilesDone), static_cast<unsigned long long>(m_nFiles),
                Mebibytes(static_cast<double>(nBytesDone)).c_str(), Mebibytes(static_cast<double>(m_nBytes)).c_str());
  CString strLine = sz;
  strLine += SpeedAndTimeLeft(nBytesDone, m_nBytes, nSeconds);
  std::fputs(strLine.c_str(), stderr);
  std::fflush(stderr);
  m_bOpen = true;
}

void CTreeProgressLine::End() {
  if (!m_bOpen) return;
  std::fputc('\n', stderr);
  m_bOpen = false;
}
