#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/BuildOutputFile.h"
#include "engine/GenerationSettings.h"
#include "platform/runtime/RunTime.h"
#include "tests/support/RecordingApp.h"
#include "tests/support/RecordingMeter.h"
#include "tests/support/TempDir.h"

// The bytes of the file that a run with these settings makes, for tests that read a made file
// back; the run itself must succeed.
inline std::string BuiltFile(const GenerationSettings& s, unsigned int nSeed) {
  RecordingMeter meter;
  RecordingApp app;
  EXPECT_EQ(BuildOutputFile(s, meter, app, crt::ProcessStream(), nSeed).GetKind(), CBuildOutcome::Completed);
  return TempDir::Read(s.m_strOutputFile);
}
