#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/FolderContents.h"
#include "tests/support/TempDir.h"

// A set that does not complete, in a real korvane-cli run: a file error on any one file (the fault
// shim) or a cancel signal takes away every file and folder the run made and nothing else; a kill
// leaves no manifest, so that verify calls the set incomplete.

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// 24 files "00".."23" in the folders 0..3, so that a test knows a file's path before the run.
const Args kSet = {"--files", "24",     "--size", "100K-300K",     "--depth",         "1",  "--width",
                   "4",       "--seed", "4",      "--line-breaks", "--record-length", "500"};

Args SetIn(const std::string& strRoot, Args more, const char* pszMode = "random") {
  Args args = {"--tree", strRoot, "-m", pszMode};
  args.insert(args.end(), kSet.begin(), kSet.end());
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class TreeSafetyTest : public ::testing::Test {
 protected:
  TreeSafetyTest() { dir.Write("beside.txt", "not the set's"); }
  std::string Set() const { return dir.Path("set"); }
  std::string RealPath(const std::string& strRelative) const {
    return fs::canonical(dir.Root()).string() + "/set/" + strRelative;
  }
  TempDir dir;
};

TEST_F(TreeSafetyTest, AFileErrorOnAnyFileTakesAwayWhatTheRunMade) {
  const struct {
    const char* pszFile;  // in the set's folder
    const char* pszCall;
    const char* pszWith;
    Args more;
    // Sized without content where space cannot be set aside: the only files a set sizes itself.
    bool bLengthOnly = false;
  } cases[] = {
      {"2/13", "pwrite", "EIO", {}},
      // Cut by another program while it is written: writing on would bring the cut bytes back as zeros.
      {"2/13", "pwrite", "cut", {}},
      {"0/02", "pwrite", "cut", {}, true},
      {"2/13", "fallocate", "ENOSPC", {"-j", "1"}},
      {"0/00", "ftruncate", "EIO", {}, true},
      {"3/23", "close", "EIO", {"-j", "3"}},
      {"1/07", "fdatasync", "EIO", {"--sync"}},
      {"1/07", "pread", "EIO", {"--checksums"}},
      {".SHA256SUMS.part", "pwrite", "ENOSPC", {"--checksums"}},
      {".korvane-set.tsv.part", "pwrite", "EIO", {}},
  };
  for (const bool bFolderWasThere : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.pszCall << " " << c.pszWith << " on " << c.pszFile
                                      << (bFolderWasThere ? ", in an empty folder" : ", in a new folder"));
      fs::remove_all(Set());
      if (bFolderWasThere) fs::create_directory(Set());
      CliProcess::Launch launch;
      launch.bPreloadFaults = true;
      launch.env = {{"KORVANE_FAULT_FILE", RealPath(c.pszFile)},
                    {"KORVANE_FAULT_CALL", c.pszCall},
                    {"KORVANE_FAULT_NTH", "1"},
                    {"KORVANE_FAULT_WITH", c.pszWith}};
      if (c.bLengthOnly) launch.env.push_back({"KORVANE_FAULT_NO_FALLOCATE", "1"});
      CliProcess cli(SetIn(Set(), c.more, c.bLengthOnly ? "undefined" : "random"), launch);
      const Outcome outcome = cli.Finish();
      ASSERT_NE(outcome.strErr.find("fault-shim:"), std::string::npos) << "the fault was reached: " << outcome.strErr;
      EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
      EXPECT_NE(outcome.strErr.find(c.pszFile), std::string::npos) << "the message names the file: " << outcome.strErr;
      EXPECT_EQ(fs::exists(Set()), bFolderWasThere);
      EXPECT_TRUE(FolderContents(Set()).empty()) << "nothing the run made is left";
      EXPECT_EQ(TempDir::Read(dir.Path("beside.txt")), "not the set's");
    }
  }
}

const char* NameOf(int nSignal) { return nSignal == SIGINT ? "SIGINT" : nSignal == SIGTERM ? "SIGTERM" : "SIGHUP"; }

// File 2/13 takes long to be sized: the signal comes while it is under way and others are done.
CliProcess::Launch SlowFile(const std::string& strPath) {
  CliProcess::Launch launch;
  launch.bPreloadFaults = true;
  launch.env = {{"KORVANE_FAULT_FILE", strPath}, {"KORVANE_FAULT_SLOW_FALLOCATE_MS", "500"}};
  return launch;
}

TEST_F(TreeSafetyTest, ACancelSignalTakesAwayTheSetOrKeepsOnlyCompleteFiles) {
  ASSERT_EQ(RunCli(SetIn(dir.Path("whole"), {"-q"})).nStatus, 0);
  const auto whole = FolderContents(dir.Path("whole"));
  for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool bKeep : {false, true}) {
      SCOPED_TRACE(testing::Message() << NameOf(nSignal) << (bKeep ? ", --keep-partial" : ""));
      fs::remove_all(Set());
      CliProcess cli(SetIn(Set(), bKeep ? Args{"-j", "2", "--keep-partial"} : Args{"-j", "2"}),
                     SlowFile(RealPath("2/13")));
      ASSERT_TRUE(cli.WaitForFile(Set() + "/2/13", 0)) << "file 13 is being made";
      cli.Signal(nSignal);
      const Outcome outcome = cli.Finish();
      EXPECT_EQ(outcome.nStatus, 3) << outcome.strErr;
      const auto left = FolderContents(Set());
      if (!bKeep) {
        EXPECT_FALSE(fs::exists(Set())) << "the folder the run made is gone with its content";
        continue;
      }
      EXPECT_FALSE(left.contains("korvane-set.tsv"));
      EXPECT_FALSE(left.contains("2/13")) << "the partial file is deleted";
      EXPECT_TRUE(left.contains("0/00")) << "the first files were complete";
      for (const auto& [strPath, strBytes] : left) {
        EXPECT_TRUE(whole.at(strPath) == strBytes) << strPath << " is complete";
      }
    }
  }
}

// A name of the set taken while the set is made is another's: the set stops there as on a file
// error, and what took the name stays as it was, whatever it is.
TEST_F(TreeSafetyTest, ANameTakenMeanwhileIsAFileErrorThatLeavesTheStrangerAlone) {
  const std::string strBeside = dir.Path("beside.txt");
  const struct {
    const char* pszKind;
    std::function<void(const fs::path&)> take;
    std::function<bool(const fs::path&)> isAsTaken;
  } cases[] = {
      {"a file", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "a stranger's"; },
       [](const fs::path& p) { return !fs::is_symlink(p) && TempDir::Read(p.string()) == "a stranger's"; }},
      {"a link to a file", [&](const fs::path& p) { fs::create_symlink(strBeside, p); },
       [&](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == strBeside; }},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); },
       [](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == "nowhere"; }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); },
       [](const fs::path& p) { return fs::is_directory(fs::symlink_status(p)) && fs::is_empty(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszKind);
    fs::remove_all(Set());
    // One job, held on file 13: file 14 is made next.
    CliProcess cli(SetIn(Set(), {"-j", "1"}), SlowFile(RealPath("2/13")));
    ASSERT_TRUE(cli.WaitForFile(Set() + "/2/13", 0));
    const fs::path taken = Set() + "/2/14";
    c.take(taken);
    const Outcome outcome = cli.Finish();
    EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
    EXPECT_NE(outcome.strErr.find(taken.string()), std::string::npos)
        << "the message names the file: " << outcome.strErr;
    EXPECT_TRUE(c.isAsTaken(taken));
    fs::remove(taken);
    EXPECT_EQ(FolderContents(Set()), (std::map<std::string, std::string>{{"2", "(folder)"}}))
        << "the run's own files are gone";
    EXPECT_EQ(TempDir::Read(strBeside), "not the set's");
  }
}

TEST_F(TreeSafetyTest, AKilledSetHasNoManifestAndVerifySaysIncomplete) {
  CliProcess cli(SetIn(Set(), {"-j", "2"}), SlowFile(RealPath("2/13")));
  ASSERT_TRUE(cli.WaitForFile(Set() + "/2/13", 0));
  cli.Signal(SIGKILL);
  EXPECT_EQ(cli.Finish().nStatus, 128 + SIGKILL);
  EXPECT_TRUE(fs::exists(Set() + "/0/00"));
  EXPECT_FALSE(fs::exists(Set() + "/korvane-set.tsv"));
  const Outcome verified = RunCli({"--verify", "--tree", Set()});
  EXPECT_EQ(verified.nStatus, 2);
  EXPECT_NE(verified.strErr.find("the set is incomplete"), std::string::npos) << verified.strErr;
}

}  // namespace
