#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

// A second, real process cuts the output while korvane-cli writes it, at moments spread over the
// content pass. Such a cut lands mostly while one of the run's writes is in flight, and the writes
// after it grow the file back: the run must still see it, as a file error that leaves nothing, or
// the cut came after the run's last look and the file it leaves is visibly short. Never success
// with a file of the full length that reads as zeros where the cut was.

namespace {

namespace fs = std::filesystem;

constexpr off_t kSize = off_t{256} << 20;
constexpr off_t kCutTo = off_t{1} << 20;
constexpr int kMoments = 10;

TEST(CutFromOutside, ACutAtAnyMomentOfTheContentIsSeen) {
  const std::vector<std::vector<std::string>> contents = {{"--mode", "fill", "--fill", "space"},
                                                          {"--mode", "random", "--seed", "8"}};
  TempDir dir;
  const std::string strOut = dir.Path("out.bin");
  for (const std::vector<std::string>& content : contents) {
    SCOPED_TRACE(content[1]);
    int nSeen = 0;
    for (int i = 1; i <= kMoments; ++i) {
      const off_t nAt = kCutTo + (kSize - kCutTo) / (kMoments + 1) * i;
      SCOPED_TRACE(testing::Message() << "cut to 1 MiB once the file holds " << nAt << " bytes");
      std::vector<std::string> args = {"--output", strOut, "--size", std::to_string(kSize), "--quiet"};
      args.insert(args.end(), content.begin(), content.end());
      CliProcess run(args);
      const bool bCut = run.WaitForFile(strOut, nAt) && truncate(strOut.c_str(), kCutTo) == 0;
      const Outcome outcome = run.Finish();
      if (!bCut) continue;  // the run was over before
      struct stat st = {};
      const bool bLeft = stat(strOut.c_str(), &st) == 0;
      if (outcome.nStatus == 0) {
        EXPECT_TRUE(bLeft && st.st_size < kSize) << "success with the cut grown back over: " << st.st_size;
      } else {
        EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
        EXPECT_NE(outcome.strErr.find("ﾌｧｲﾙ " + strOut + " "), std::string::npos) << outcome.strErr;
        EXPECT_FALSE(bLeft) << "the partial output is deleted";
        ++nSeen;
      }
      fs::remove(strOut);
    }
    // Most cuts land while the run writes: a test that cut only after the runs would show nothing.
    EXPECT_GE(nSeen, kMoments / 2);
  }
}

}  // namespace
