#pragma once

#include "platform/messages/CCmdTarget.h"

// Counts the wait cursor's showing and removal.
class RecordingApp : public CCmdTarget {
 public:
  void BeginWaitCursor() override { ++m_nBegun; }
  void EndWaitCursor() override { ++m_nEnded; }
  int m_nBegun = 0;
  int m_nEnded = 0;
};
