/*
 * Turns positions into a percentage redrawn only when it rises; m_nTotal must be above zero before
 * a Step acts, since Act divides by it.
 */
#include "engine/CProgressMeter.h"

void CProgressMeter::Start(LPCTSTR lpszCaption) {
  ShowCaption(lpszCaption);
  ShowPercent(0);
  Repaint();
  m_nLastPos = 0;
  m_nLastPercent = 0;
}

BOOL CProgressMeter::Act(LONGLONG nPos) {
  m_nLastPos = nPos;
  // The product passes 32 bits above 21,474,836 bytes and 64 bits above 92 PB.
  const int nPercent = static_cast<int>(static_cast<unsigned __int128>(nPos) * 100 / static_cast<ULONGLONG>(m_nTotal));
  if (nPercent > m_nLastPercent) {
    m_nLastPercent = nPercent;
    ShowPercent(nPercent);
  }
  // Cancel may be pressed in here, so the flag is read afterwards.
  ProcessMessages(nPos);
  return m_bCancel;
}

void CProgressMeter::Finish() {
  ShowPercent(100);
  Repaint();
}
