#include "engine/CProgressMeter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/RecordingMeter.h"

namespace {

TEST(ProgressMeter, StartResetsDisplayAndIsSilentUntilPastThrottle) {
  RecordingMeter meter;
  meter.m_nTotal = 1'000'000;
  meter.Start("pass");
  EXPECT_EQ(meter.calls, (std::vector<std::string>{"caption pass", "percent 0", "repaint"}));
  meter.calls.clear();
  EXPECT_FALSE(meter.Step(0));
  EXPECT_FALSE(meter.Step(65'536));
  EXPECT_TRUE(meter.calls.empty()) << "a step of 65,536 bytes or less neither draws nor processes";
  EXPECT_FALSE(meter.Step(65'537));
  EXPECT_EQ(meter.calls, (std::vector<std::string>{"percent 6", "messages 65537"}));
}

TEST(ProgressMeter, PercentagesOfAMillionBytesInBlocks) {
  RecordingMeter meter;
  meter.m_nTotal = 1'000'000;
  meter.Start("pass");
  meter.calls.clear();
  for (int nPos = 0; nPos < 1'000'000; nPos += 65'536) meter.Step(nPos);
  meter.Finish();
  std::vector<std::string> percents;
  for (const std::string& call : meter.calls) {
    if (call.rfind("percent", 0) == 0) percents.push_back(call);
  }
  EXPECT_EQ(percents, (std::vector<std::string>{"percent 13", "percent 26", "percent 39", "percent 52", "percent 65",
                                                "percent 78", "percent 91", "percent 100"}));
}

TEST(ProgressMeter, SamePercentProcessesMessagesWithoutRedrawing) {
  RecordingMeter meter;
  meter.m_nTotal = 10'000'000;
  meter.Start("pass");
  meter.Step(1'310'720);
  meter.calls.clear();
  meter.Step(1'310'720 + 65'537);  // still 13 %
  EXPECT_EQ(meter.calls, (std::vector<std::string>{"messages 1376257"}));
}

TEST(ProgressMeter, LargestFileGivesPercentagesInRange) {
  struct Case {
    int nPos;
    const char* pszExpected;
  };
  const Case cases[] = {{1'073'741'824, "percent 50"}, {2'147'418'112, "percent 99"}};
  RecordingMeter meter;
  meter.m_nTotal = 2'147'483'647;
  meter.Start("pass");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nPos);
    meter.calls.clear();
    meter.Step(c.nPos);
    ASSERT_FALSE(meter.calls.empty());
    EXPECT_EQ(meter.calls.front(), c.pszExpected);
  }
}

TEST(ProgressMeter, SizesPastTwoGibibytesGivePercentagesInRange) {
  struct Case {
    LONGLONG nTotal;
    LONGLONG nPos;
    const char* pszExpected;
  };
  constexpr LONGLONG kLargest = 0x7FFF'FFFF'FFFF'FFFF;
  const Case cases[] = {
      {5LL << 30, 4LL << 30, "percent 80"},
      {5LL << 30, (5LL << 30) - 65'536, "percent 99"},
      {kLargest, kLargest / 2, "percent 49"},
      {kLargest, kLargest - 1, "percent 99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nPos);
    RecordingMeter meter;
    meter.m_nTotal = c.nTotal;
    meter.Start("pass");
    meter.calls.clear();
    meter.Step(c.nPos);
    EXPECT_EQ(meter.calls, (std::vector<std::string>{c.pszExpected, "messages " + std::to_string(c.nPos)}));
  }
}

TEST(ProgressMeter, CancelStaysSetAcrossStartAndEveryStep) {
  RecordingMeter meter;
  meter.m_nTotal = 1'000'000;
  meter.Start("content");
  meter.OnCancelButton();
  EXPECT_TRUE(meter.Step(10)) << "a step that does not act still answers the request";
  meter.Start("records");
  EXPECT_TRUE(meter.m_bCancel);
  EXPECT_TRUE(meter.Step(0));
  EXPECT_TRUE(meter.Step(500'000));
}

// Stepping only where NextActingStep points draws, processes and answers as a Step at every
// position does: strides below, at and above the throttle, from both ends of a pass.
TEST(ProgressMeter, StepsOnlyWhereTheyActMatchAStepAtEveryPosition) {
  const LONGLONG strides[] = {1, 10, 80, 65'535, 65'536, 65'537, 200'000};
  for (const LONGLONG nStride : strides) {
    SCOPED_TRACE(nStride);
    RecordingMeter every, acting;
    for (RecordingMeter* pMeter : {&every, &acting}) {
      pMeter->m_nTotal = 3'000'000;
      pMeter->Start("pass");
      pMeter->CancelAtActingStep(9);
    }
    LONGLONG nEveryStop = -1, nActingStop = -1;
    for (LONGLONG nPos = 0; nPos < 3'000'000 && nEveryStop < 0; nPos += nStride) {
      if (every.Step(nPos)) nEveryStop = nPos;
    }
    for (LONGLONG nPos = acting.NextActingStep(0, nStride); nPos < 3'000'000 && nActingStop < 0;
         nPos = acting.NextActingStep(nPos, nStride)) {
      if (acting.Step(nPos)) nActingStop = nPos;
    }
    EXPECT_EQ(acting.calls, every.calls);
    EXPECT_EQ(nActingStop, nEveryStop) << "the cancel is heard at the same position";
    EXPECT_EQ(every.actedAt.size(), 9u);
  }
  RecordingMeter meter;
  meter.m_nTotal = 1'000'000;
  meter.Start("pass");
  EXPECT_EQ(meter.NextActingStep(0, 65'536), 131'072);
  EXPECT_EQ(meter.NextActingStep(65'537, 3), 65'537) << "a position that acts is its own answer";
  meter.Step(131'072);
  EXPECT_EQ(meter.NextActingStep(131'072, 10), 131'072 + 65'540);
}

TEST(ProgressMeter, FinishShowsFullWhateverWasShown) {
  RecordingMeter meter;
  meter.m_nTotal = 1'000'000;
  meter.Start("pass");
  meter.Step(131'072);
  meter.calls.clear();
  meter.Finish();
  EXPECT_EQ(meter.calls, (std::vector<std::string>{"percent 100", "repaint"}));
}

}  // namespace
