#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/PageCache.h"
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
    bool bThroughLink;               // --output names a link to the file
    bool bDirect = false;            // direct writes in flight when the signal comes
    const char* pszLevel = nullptr;  // drawn with this vector code: below AVX-512 on several threads
  };
  const Case cases[] = {
      {SIGINT, false, false},
      {SIGINT, true, false},
      {SIGTERM, false, false},
      {SIGTERM, true, false},
      {SIGHUP, false, false},
      {SIGHUP, true, false},
      {SIGTERM, false, true},
      {SIGINT, true, true},
      {SIGINT, false, false, true},
      {SIGTERM, true, false, true},
      {SIGINT, false, false, false, "avx2"},
      {SIGTERM, true, false, false, "avx2"},
  };
  const bool bTakesDirect = page_cache::TakesDirectIo(dir.Root().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << NameOf(c.nSignal) << (c.bKeep ? ", kept" : ", deleted")
                                    << (c.bThroughLink ? ", through a link" : "") << (c.bDirect ? ", direct" : "")
                                    << (c.pszLevel ? c.pszLevel : ""));
    if (c.bDirect && !bTakesDirect) continue;
    fs::remove(Out());
    fs::remove(dir.Path("link.bin"));
    std::string strOutput = Out();
    if (c.bThroughLink) {
      fs::create_symlink("out.bin", dir.Path("link.bin"));
      strOutput = dir.Path("link.bin");
    }
    std::vector<std::string> args = {"--output", strOutput, "--size",      kLargest,
                                     "--mode",   "random",  "--text-only", "--overwrite"};
    if (c.bKeep) args.push_back("--keep-partial");
    if (c.bDirect) args.push_back("--direct");
    CliProcess::Launch launch;
    if (c.pszLevel) launch.env = {{"KORVANE_RANDOM_LEVEL", c.pszLevel}};
    CliProcess cli(args, launch);
    ASSERT_TRUE(cli.WaitForFile(Out(), c.bDirect ? 8 << 20 : 1)) << "the content pass has begun";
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

// A run killed outright at any moment of either pass leaves a file shorter than asked by at least
// its last block, or the complete file, in every mode, with records or without. Only a kill during
// the run's very last write, which takes microseconds, can leave less missing; every byte there is
// then right.
TEST_F(SignalTest, AKillAtAnyMomentLeavesAShortFileOrTheCompleteOne) {
  struct Case {
    const char* pszName;
    std::vector<std::string> args;
    long long nStride;  // of the records; 0 without
  };
  const std::vector<std::string> records = {"--line-breaks",       "--sequence-numbers",
                                            "--record-length",     "10",
                                            "--sequence-length",   "4",
                                            "--sequence-position", "3"};
  const std::string strInput = dir.Path("in.bin");
  {
    std::string strBytes(1000, '\0');
    for (size_t i = 0; i < strBytes.size(); ++i) strBytes[i] = static_cast<char>(i * 7 + 1);
    dir.Write("in.bin", strBytes);
  }
  std::vector<Case> cases;
  for (const Case& content :
       std::vector<Case>{{"undefined", {}, 0},
                         {"fill", {"--mode", "fill", "--fill", "space"}, 0},
                         {"random", {"--seed", "4"}, 0},
                         {"text", {"--seed", "4", "--text-only"}, 0},
                         {"shaped", {"--seed", "4", "--compress-ratio", "3", "--dedupe-ratio", "2"}, 0},
                         {"repeat", {"--input", strInput}, 0},
                         {"random, direct", {"--seed", "4", "--direct"}, 0}}) {
    const bool bDirect = std::find(content.args.begin(), content.args.end(), "--direct") != content.args.end();
    if (bDirect && !page_cache::TakesDirectIo(dir.Root().string())) continue;
    cases.push_back(content);
    Case withRecords = content;
    withRecords.args.insert(withRecords.args.end(), records.begin(), records.end());
    withRecords.nStride = 12;
    cases.push_back(withRecords);
  }
  constexpr long long kSize = (8 << 20) + 12345;
  constexpr long long kBlock = 65536;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pszName << (c.nStride ? ", records" : ""));
    std::vector<std::string> args = {"--output", Out(), "--size", std::to_string(kSize), "--overwrite"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(CliProcess(args).Finish().nStatus, 0);
    const auto taken = std::chrono::steady_clock::now() - started;
    const std::string strExpected = TempDir::Read(Out());
    ASSERT_EQ(strExpected.size(), static_cast<size_t>(kSize));

    int nHeldBack = 0;  // kills that left the file at its held length, the records under way
    const auto check = [&](const testing::Message& strMoment) {
      SCOPED_TRACE(strMoment);
      if (!fs::exists(Out())) return;  // killed before it was opened
      const std::string strLeft = TempDir::Read(Out());
      const long long nLeft = static_cast<long long>(strLeft.size());
      if (nLeft == kSize) {
        EXPECT_TRUE(strLeft == strExpected) << "a file of full length is the complete one";
      } else if (nLeft > kSize - kBlock) {
        EXPECT_TRUE(strExpected.compare(0, strLeft.size(), strLeft) == 0) << "only the last write was cut: " << nLeft;
      } else if (c.nStride && nLeft > kSize - kBlock - c.nStride) {
        ++nHeldBack;
      }
      EXPECT_LE(nLeft, kSize);
    };
    constexpr int kMoments = 12;
    for (int i = 0; i < kMoments; ++i) {
      fs::remove(Out());
      CliProcess cli(args);
      std::this_thread::sleep_for(taken * (2 * i + 1) / (2 * kMoments));
      cli.Signal(SIGKILL);
      cli.Finish();
      check(testing::Message() << "killed at " << (2 * i + 1) << "/" << 2 * kMoments << " of a run");
    }
    if (!c.nStride) continue;
    // And from the moment the content is laid, while the records are written; on a loaded machine
    // the pass can end before the kill lands, so a few more tries until one comes in time.
    for (int nTry = 0; nTry < 4 || (nHeldBack == 0 && nTry < 32); ++nTry) {
      const int nMs = nTry < 4 ? nTry : 0;
      fs::remove(Out());
      CliProcess cli(args);
      ASSERT_TRUE(cli.WaitForFile(Out(), kSize - kBlock - c.nStride + 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
      cli.Signal(SIGKILL);
      cli.Finish();
      check(testing::Message() << "killed " << nMs << " ms into the record pass");
    }
    EXPECT_GT(nHeldBack, 0) << "some kill came while the records were written";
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
