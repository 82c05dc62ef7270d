#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr char kLargest[] = "2147483647";
constexpr off_t kLargestSize = 2147483647;

class SignalTest : public ::testing::Test {
 protected:
  std::string Out() const { return dir.Path("out.bin"); }
  TempDir dir;
};

const char* NameOf(int nSignal) {
  switch (nSignal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "another signal";
  }
}

// Ctrl+C, timeout's SIGTERM and a closed terminal's SIGHUP all cancel at the next Step; without a
// terminal the partial file is then deleted, or kept at its full length with --keep-partial.
TEST_F(SignalTest, CancelSignalsDeleteThePartialFileUnlessKept) {
  struct Case {
    int nSignal;
    bool bKeep;
    bool bThroughLink;  // --output names a link to the file
  };
  const Case cases[] = {
      {SIGINT, false, false},  {SIGINT, true, false}, {SIGTERM, false, false}, {SIGTERM, true, false},
      {SIGHUP, false, false},  {SIGHUP, true, false}, {SIGTERM, false, true},  {SIGINT, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << NameOf(c.nSignal) << (c.bKeep ? ", kept" : ", deleted")
                                    << (c.bThroughLink ? ", through a link" : ""));
    fs::remove(Out());
    fs::remove(dir.Path("link.bin"));
    std::string strOutput = Out();
    if (c.bThroughLink) {
      fs::create_symlink("out.bin", dir.Path("link.bin"));
      strOutput = dir.Path("link.bin");
    }
    std::vector<std::string> args = {"--output", strOutput, "--size", kLargest, "--mode", "random", "--text-only",
                                      "--overwrite"};
    if (c.bKeep) args.push_back("--keep-partial");
    CliProcess cli(args);
    ASSERT_TRUE(cli.WaitForFile(Out(), 1)) << "the content pass has begun";
    cli.Signal(c.nSignal);
    const Outcome outcome = cli.Finish();
    EXPECT_EQ(outcome.nStatus, 3) << outcome.strErr;
    ASSERT_EQ(fs::exists(Out()), c.bKeep);
    if (c.bKeep) {
      EXPECT_EQ(fs::file_size(Out()), static_cast<uintmax_t>(kLargestSize)) << "a kept file has its full length";
    }
    if (c.bThroughLink) {
      EXPECT_TRUE(fs::is_symlink(dir.Path("link.bin"))) << "the link is never deleted";
    }
  }
}

// The length of undefined content is set by one call that may take long: a cancel that comes
// meanwhile is heard when it returns.
TEST_F(SignalTest, ACancelWhileTheLengthIsSetIsACancel) {
  for (const int nSignal : {SIGINT, SIGTERM}) {
    for (const bool bKeep : {false, true}) {
      SCOPED_TRACE(testing::Message() << NameOf(nSignal) << (bKeep ? ", kept" : ", deleted"));
      fs::remove(Out());
      std::vector<std::string> args = {"--output", Out(), "--size", "1M", "--overwrite"};
      if (bKeep) args.push_back("--keep-partial");
      CliProcess::Launch launch;
      launch.bPreloadFaults = true;
      launch.env = {{"KORVANE_FAULT_FILE", fs::canonical(dir.Root()).string() + "/out.bin"},
                    {"KORVANE_FAULT_SLOW_FALLOCATE_MS", "300"}};
      CliProcess cli(args, launch);
      ASSERT_TRUE(cli.WaitForFile(Out(), 0)) << "opened, now being sized";
      cli.Signal(nSignal);
      const Outcome outcome = cli.Finish();
      EXPECT_EQ(outcome.nStatus, 3) << outcome.strErr;
      ASSERT_EQ(fs::exists(Out()), bKeep);
      if (bKeep) {
        EXPECT_EQ(fs::file_size(Out()), 1u << 20);
      }
    }
  }
}

// A run that is killed outright leaves a file visibly shorter than asked, never one of the full
// length with part of its content missing; also where the file system cannot reserve space.
TEST_F(SignalTest, AKilledRunLeavesAShortFile) {
  for (const char* pszMode : {"fill", "random"}) {
    for (const bool bReserves : {true, false}) {
      SCOPED_TRACE(testing::Message() << pszMode << (bReserves ? "" : ", without reserving"));
      fs::remove(Out());
      CliProcess::Launch launch;
      launch.bPreloadFaults = !bReserves;
      launch.env = {{"KORVANE_FAULT_FILE", fs::canonical(dir.Root()).string() + "/out.bin"},
                    {"KORVANE_FAULT_NO_FALLOCATE", "1"}};
      CliProcess cli({"--output", Out(), "--size", kLargest, "--mode", pszMode, "--line-breaks", "--record-length",
                      "78", "--overwrite"},
                     launch);
      ASSERT_TRUE(cli.WaitForFile(Out(), 1 << 20)) << "mid-way through the content";
      cli.Signal(SIGKILL);
      EXPECT_EQ(cli.Finish().nStatus, 128 + SIGKILL);
      ASSERT_TRUE(fs::exists(Out()));
      EXPECT_LT(fs::file_size(Out()), static_cast<uintmax_t>(kLargestSize));
    }
  }
}

// With SIGPIPE ignored, a message that cannot be written does not end the run before the partial
// file is deleted.
TEST_F(SignalTest, AStandardErrorWithoutAReaderNeverLeavesAPartialFile) {
  {
    SCOPED_TRACE("cancelled");
    CliProcess::Launch launch;
    launch.bStderrUnread = true;
    CliProcess cli({"--output", Out(), "--size", kLargest, "--mode", "random", "--text-only"}, launch);
    ASSERT_TRUE(cli.WaitForFile(Out(), 1));
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Finish().nStatus, 3);
    EXPECT_FALSE(fs::exists(Out()));
  }
  {
    SCOPED_TRACE("a file error");
    CliProcess::Launch launch;
    launch.bStderrUnread = true;
    launch.nFileSizeLimit = 1 << 20;
    CliProcess cli({"--output", Out(), "--size", "4M", "--mode", "fill"}, launch);
    EXPECT_EQ(cli.Finish().nStatus, 2);
    EXPECT_FALSE(fs::exists(Out()));
  }
}

}  // namespace
