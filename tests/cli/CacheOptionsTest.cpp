#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/PageCache.h"
#include "tests/support/TempDir.h"

// --no-cache and --direct change how the bytes travel, never which bytes: every content and
// layout is compared with a run without them, at sizes around the page and the block, and what a
// run leaves in the page cache is looked at from outside.

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

struct Content {
  const char* pszName;
  Args args;
  size_t nInput;            // bytes of in.bin; 0 without one
  bool bUndefined = false;  // the content between the records is not compared
};

const Content kContents[] = {
    {"undefined", {}, 0, true},
    {"fill", {"--mode", "fill", "--fill", "zero"}, 0},
    {"random", {"--seed", "7"}, 0},
    {"text", {"--seed", "8", "--text-only"}, 0},
    {"shaped", {"--seed", "9", "--compress-ratio", "3", "--dedupe-ratio", "2"}, 0},
    {"repeat of a short input", {"--mode", "repeat"}, 1000},
    // Laid out to repeat at the same place in a page only after 1.5 MiB: within a direct batch.
    {"repeat of a short input of uneven length", {"--mode", "repeat"}, 3000},
    {"repeat of a long input", {"--mode", "repeat"}, (1 << 20) + 1000},
    {"records over random",
     {"--seed", "10", "--line-breaks", "--sequence-numbers", "--record-length", "78", "--sequence-length", "6"},
     0},
    {"records over undefined", {"--line-breaks", "--sequence-numbers", "--record-length", "4094"}, 0, true},
};

// One byte, the page and a byte either side, a block of 64 KiB and a byte, past the 1 MiB batch
// (within the 4 MiB of a direct one), past two direct batches and the 8 MiB region in which the
// records of a direct output are patched.
const char* const kSizes[] = {"1", "4095", "4096", "4097", "65537", "3145851", "9437187"};

std::string InputBytes(size_t nLength) {
  std::string strBytes(nLength, '\0');
  for (size_t i = 0; i < nLength; ++i) strBytes[i] = static_cast<char>((i * 151 + i / 4093) & 0xFF);
  return strBytes;
}

Args MakeArgs(const std::string& strOut, const char* pszSize, const Content& content, const TempDir& dir) {
  Args args = {"--output", strOut, "--size", pszSize, "--quiet", "--overwrite"};
  args.insert(args.end(), content.args.begin(), content.args.end());
  if (content.nInput) args.insert(args.end(), {"--input", dir.Path("in.bin")});
  return args;
}

Args With(Args args, const char* pszOption) {
  args.push_back(pszOption);
  return args;
}

Args Verifying(Args args) {
  args.erase(std::remove(args.begin(), args.end(), "--overwrite"), args.end());
  args.insert(args.begin(), "--verify");
  return args;
}

class CacheOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!page_cache::TakesDirectIo(dir.Root().string())) {
      GTEST_SKIP() << "the test folder's file system takes no O_DIRECT here";
    }
  }
  TempDir dir;
};

TEST_F(CacheOptionsTest, EveryContentAndLayoutGivesTheSameBytesAndLeavesNothingCached) {
  for (const Content& content : kContents) {
    SCOPED_TRACE(content.pszName);
    if (content.nInput) dir.Write("in.bin", InputBytes(content.nInput));
    for (const char* pszSize : kSizes) {
      SCOPED_TRACE(pszSize);
      const Outcome plain = RunCli(MakeArgs(dir.Path("plain.bin"), pszSize, content, dir));
      ASSERT_EQ(plain.nStatus, 0) << plain.strErr;
      const std::string strExpected = TempDir::Read(dir.Path("plain.bin"));
      for (const char* pszOption : {"--no-cache", "--direct"}) {
        SCOPED_TRACE(pszOption);
        const std::string strOut = dir.Path("out.bin");
        const Outcome made = RunCli(With(MakeArgs(strOut, pszSize, content, dir), pszOption));
        ASSERT_EQ(made.nStatus, 0) << made.strErr;
        EXPECT_EQ(page_cache::ResidentCount(strOut), 0u) << "no page of the output stays cached";
        EXPECT_TRUE(TempDir::Read(strOut) == strExpected) << "the bytes of a run without the option";
        ASSERT_TRUE(page_cache::Uncache(strOut));
        const Outcome verified = RunCli(With(Verifying(MakeArgs(strOut, pszSize, content, dir)), pszOption));
        EXPECT_EQ(verified.nStatus, 0) << verified.strErr;
        EXPECT_EQ(page_cache::ResidentCount(strOut), 0u) << "the comparison leaves none of it cached";
      }
      // A byte changed in the last, partial page is found through either option.
      if (content.bUndefined) continue;
      std::string strChanged = strExpected;
      strChanged.back() = static_cast<char>(strChanged.back() ^ 0x5A);
      dir.Write("changed.bin", strChanged);
      for (const char* pszOption : {"--no-cache", "--direct"}) {
        const Outcome differs =
            RunCli(With(Verifying(MakeArgs(dir.Path("changed.bin"), pszSize, content, dir)), pszOption));
        EXPECT_EQ(differs.nStatus, 4) << pszOption << ": " << differs.strErr;
      }
    }
  }
}

// A direct comparison compares the pieces where they were read, 8 MiB each: a byte changed on
// either side of a piece's edge, or of a compared MiB's, is found at its own offset.
TEST_F(CacheOptionsTest, ADifferenceAtTheEdgeOfAPieceReadAheadIsFoundAtItsOffset) {
  const Content& content = kContents[2];
  const char* const pszSize = "17825795";  // two pieces, and 3 bytes into a third
  ASSERT_EQ(RunCli(MakeArgs(dir.Path("plain.bin"), pszSize, content, dir)).nStatus, 0);
  const std::string strExpected = TempDir::Read(dir.Path("plain.bin"));
  for (const size_t nAt : {size_t{0}, size_t{(1 << 20) - 1}, size_t{1 << 20}, size_t{(8 << 20) - 1}, size_t{8 << 20},
                           size_t{(16 << 20) - 1}, size_t{16 << 20}, strExpected.size() - 1}) {
    SCOPED_TRACE(nAt);
    std::string strChanged = strExpected;
    strChanged[nAt] = static_cast<char>(strChanged[nAt] ^ 0x01);
    const std::string strFile = dir.Path("changed.bin");
    dir.Write("changed.bin", strChanged);
    const Outcome differs = RunCli(With(Verifying(MakeArgs(strFile, pszSize, content, dir)), "--direct"));
    EXPECT_EQ(differs.nStatus, 4) << differs.strErr;
    EXPECT_NE(differs.strErr.find(" differs at offset " + std::to_string(nAt) + ":"), std::string::npos)
        << differs.strErr;
  }
}

// Where memory cannot be had in large pages, direct transfers go from small ones: the same bytes,
// written and compared.
TEST_F(CacheOptionsTest, WithoutLargePagesDirectTransfersGiveTheSameBytes) {
  for (const Content& content : {kContents[1], kContents[2], kContents[6], kContents[7]}) {
    SCOPED_TRACE(content.pszName);
    if (content.nInput) dir.Write("in.bin", InputBytes(content.nInput));
    const char* const pszSize = "9437187";
    ASSERT_EQ(RunCli(MakeArgs(dir.Path("plain.bin"), pszSize, content, dir)).nStatus, 0);
    const std::string strOut = dir.Path("out.bin");
    CliProcess::Launch launch;
    launch.bPreloadFaults = true;
    launch.env = {{"KORVANE_FAULT_NO_LARGE_PAGES", "1"}};
    const Outcome made = CliProcess(With(MakeArgs(strOut, pszSize, content, dir), "--direct"), launch).Finish();
    EXPECT_EQ(made.nStatus, 0) << made.strErr;
    EXPECT_NE(made.strErr.find("fault-shim: madvise"), std::string::npos) << "large pages are asked for";
    EXPECT_TRUE(TempDir::Read(strOut) == TempDir::Read(dir.Path("plain.bin"))) << "the bytes of a run without it";
    const Outcome verified =
        CliProcess(With(Verifying(MakeArgs(strOut, pszSize, content, dir)), "--direct"), launch).Finish();
    EXPECT_EQ(verified.nStatus, 0) << verified.strErr;
    EXPECT_NE(verified.strErr.find("fault-shim: madvise"), std::string::npos) << "large pages are asked for";
  }
}

// A comparison reads a file that another program has in the cache: it stays there, whole.
TEST_F(CacheOptionsTest, AComparisonKeepsAFileThatWasCachedBefore) {
  const Content& content = kContents[2];
  const std::string strOut = dir.Path("cached.bin");
  ASSERT_EQ(RunCli(MakeArgs(strOut, "20000001", content, dir)).nStatus, 0);
  const size_t nPages = page_cache::Resident(strOut).size();
  ASSERT_EQ(page_cache::ResidentCount(strOut), nPages) << "a run without the options leaves the file cached";
  for (const char* pszOption : {"--no-cache", "--direct"}) {
    SCOPED_TRACE(pszOption);
    const Outcome verified = RunCli(With(Verifying(MakeArgs(strOut, "20000001", content, dir)), pszOption));
    EXPECT_EQ(verified.nStatus, 0) << verified.strErr;
    EXPECT_EQ(page_cache::ResidentCount(strOut), nPages) << "every page cached before is cached after";
  }
}

// A file system that refuses O_DIRECT (made so by the fault shim, as tmpfs does on many kernels):
// one line that offers --no-cache, exit 2, and nothing created, emptied or read.
TEST(CacheOptions, ADirectRefusalIsOneLineNamingNoCacheAndTouchesNothing) {
  TempDir dir;
  const std::string strFolder = fs::canonical(dir.Root()).string();
  const std::string strOld = "the old file, kept";
  dir.Write("old.bin", strOld);
  const struct {
    const char* pszName;
    const char* pszFile;
    bool bVerify;
  } cases[] = {{"a new output", "new.bin", false},
               {"an output that exists", "old.bin", false},
               {"a comparison", "old.bin", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CliProcess::Launch launch;
    launch.bPreloadFaults = true;
    launch.env = {{"KORVANE_FAULT_FILE", strFolder + "/" + c.pszFile}, {"KORVANE_FAULT_NO_DIRECT", "1"}};
    Args args = {"--output", strFolder + "/" + c.pszFile, "--size", "1M", "--mode", "fill", "--direct"};
    if (c.bVerify) {
      args.push_back("--verify");
    } else {
      args.push_back("--overwrite");
    }
    const Outcome outcome = CliProcess(args, launch).Finish();
    EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
    EXPECT_EQ(std::count(outcome.strErr.begin(), outcome.strErr.end(), '\n'), 1) << outcome.strErr;
    EXPECT_NE(outcome.strErr.find("--no-cache"), std::string::npos) << outcome.strErr;
    EXPECT_FALSE(fs::exists(dir.Path("new.bin"))) << "no output is created";
    EXPECT_EQ(TempDir::Read(dir.Path("old.bin")), strOld) << "an existing one is left as it was";
  }
}

// A read that fails while a comparison reads ahead on its own thread is the run's file error,
// whichever piece it was, and the program ends instead of waiting for a piece that never comes.
TEST_F(CacheOptionsTest, AReadErrorDuringAComparisonIsAFileError) {
  const Content& content = kContents[2];
  const std::string strFile = fs::canonical(dir.Root()).string() + "/read.bin";
  ASSERT_EQ(RunCli(MakeArgs(strFile, "20000001", content, dir)).nStatus, 0);
  for (const char* pszOption : {"--direct", "--no-cache"}) {
    for (const char* pszNth : {"1", "2", "3"}) {
      SCOPED_TRACE(std::string(pszOption) + ", pread #" + pszNth);
      ASSERT_TRUE(page_cache::Uncache(strFile));
      CliProcess::Launch launch;
      launch.bPreloadFaults = true;
      launch.env = {{"KORVANE_FAULT_FILE", strFile},
                    {"KORVANE_FAULT_CALL", "pread"},
                    {"KORVANE_FAULT_NTH", pszNth},
                    {"KORVANE_FAULT_WITH", "EIO"}};
      CliProcess run(With(Verifying(MakeArgs(strFile, "20000001", content, dir)), pszOption), launch);
      ASSERT_TRUE(run.EndsWithin(std::chrono::seconds(30))) << "the comparison ends";
      const Outcome outcome = run.Finish();
      ASSERT_NE(outcome.strErr.find("fault-shim: "), std::string::npos) << "the read is made: " << outcome.strErr;
      EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
      EXPECT_NE(outcome.strErr.find("ﾌｧｲﾙ " + strFile + " "), std::string::npos) << outcome.strErr;
    }
  }
}

}  // namespace
