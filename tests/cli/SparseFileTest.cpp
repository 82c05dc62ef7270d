#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

struct HoleMap {
  bool bReported = false;  // the file system tells holes from data
  long long nHoleBytes = 0;
};

HoleMap HolesOf(const std::string& strPath) {
  HoleMap map;
  const int fd = ::open(strPath.c_str(), O_RDONLY);
  if (fd < 0) return map;
  const off_t nSize = ::lseek(fd, 0, SEEK_END);
  off_t nPos = 0;
  while (nPos < nSize) {
    const off_t nHole = ::lseek(fd, nPos, SEEK_HOLE);
    if (nHole < 0) break;
    map.bReported = true;
    if (nHole >= nSize) break;
    off_t nData = ::lseek(fd, nHole, SEEK_DATA);
    if (nData < 0) nData = nSize;
    map.nHoleBytes += nData - nHole;
    nPos = nData;
  }
  ::close(fd);
  return map;
}

long long AllocatedBytes(const std::string& strPath) {
  struct stat st {};
  if (::stat(strPath.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_blocks) * 512;
}

int Shell(const std::string& strCommand) {
  const int nStatus = std::system(strCommand.c_str());
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

std::string Quoted(const std::string& strText) { return "'" + strText + "'"; }

// Contents of every mode, records over them too, and sizes that end on a block, inside one, and
// below a window.
struct Case {
  const char* pszName;
  Args content;
  long long nSize;
  int nPercent;
};

class SparseFileTest : public ::testing::Test {
 protected:
  SparseFileTest() { dir.Write("in.bin", "0123456789abcdefghijklmnopqrstuvwxyz\x01\x02"); }
  Args Options(const Case& c) const {
    Args args = {"--size", std::to_string(c.nSize), "--sparse", std::to_string(c.nPercent) + "%", "--seed", "21"};
    for (const std::string& arg : c.content) args.push_back(arg == "IN" ? dir.Path("in.bin") : arg);
    return args;
  }
  TempDir dir;
};

const Case kCases[] = {
    {"undefined", {"-m", "undefined"}, 3 * 1048576 + 12345, 40},
    {"undefined with records",
     {"-m", "undefined", "--line-breaks", "--sequence-numbers", "--record-length", "100"},
     2 * 1048576,
     25},
    {"fill space", {"-m", "fill", "--fill", "space"}, 5 * 1048576, 50},
    {"fill nul", {"-m", "fill"}, 1048576 + 1, 10},
    {"random", {"-m", "random"}, 4 * 1048576 + 4096, 75},
    {"random, every whole block a hole", {"-m", "random"}, 1048576 + 100, 100},
    {"random text-only in numbered lines",
     {"-m", "random", "--text-only", "--line-breaks", "--sequence-numbers", "--record-length", "78",
      "--sequence-length", "6"},
     3 * 1048576 + 7,
     30},
    {"random shaped", {"-m", "random", "--compress-ratio", "3"}, 2 * 1048576, 20},
    {"repeat", {"-m", "repeat", "-i", "IN"}, 2 * 1048576 + 999, 33},
    {"small: one window", {"-m", "fill", "--fill", "zero"}, 100000, 50},
    {"no whole block", {"-m", "random"}, 4000, 100},
};

// Made as asked: the share of the whole blocks are holes the file system sees, they read as zeros
// (verify compares every byte), and the file verifies; a copy that keeps holes verifies too.
TEST_F(SparseFileTest, EveryContentIsMadeWithItsHolesAndVerifies) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    const std::string strFile = dir.Path("out.bin");
    fs::remove(strFile);
    const Outcome made = CliProcess(Joined({"-o", strFile, "-q"}, Options(c))).Finish();
    ASSERT_EQ(made.nStatus, 0) << made.strErr;
    ASSERT_EQ(static_cast<long long>(fs::file_size(strFile)), c.nSize);
    const long long nHoles = c.nSize / 4096 * c.nPercent / 100 * 4096;
    const HoleMap map = HolesOf(strFile);
    if (map.bReported) {
      // Undefined content is reserved but unwritten, which some file systems tell as holes too.
      if (c.content[1] == "undefined") {
        EXPECT_GE(map.nHoleBytes, nHoles);
      } else {
        EXPECT_EQ(map.nHoleBytes, nHoles);
      }
      EXPECT_LE(AllocatedBytes(strFile), c.nSize - nHoles + 65536);
    }
    const Outcome verified = CliProcess(Joined({"--verify", "-o", strFile}, Options(c))).Finish();
    EXPECT_EQ(verified.nStatus, 0) << verified.strErr;

    const std::string strCopy = dir.Path("copy.bin");
    fs::remove(strCopy);
    ASSERT_EQ(Shell("cp -a " + Quoted(strFile) + " " + Quoted(strCopy)), 0);
    const Outcome copied = CliProcess(Joined({"--verify", "-q", "-o", strCopy}, Options(c))).Finish();
    EXPECT_EQ(copied.nStatus, 0) << copied.strErr;
  }
}

// The holes' places are a function of the seed, the share and the size alone, and never change:
// made earlier, a file must verify for good.
TEST_F(SparseFileTest, HolesLieWhereTheSeedPutThemForGood) {
  const struct {
    Args args;
    const char* pszDigest;
  } kPinned[] = {
      {{"--size", "2098152", "--sparse", "30%", "-m", "fill", "--fill", "space", "--seed", "5"},
       "b985ca0c2667e67fd1cf93451d6216c59b125cc41ca8a8e2eba1cd476e18055f"},
      {{"--size", "1050000", "--sparse", "10%", "-m", "random", "--seed", "9", "--line-breaks", "--sequence-numbers",
        "--record-length", "98", "--sequence-length", "6"},
       "9f87b6be7f3514b02d9c3ae0a87cf2d7c4824a16c226490e7e926dbc061497ec"},
  };
  CliProcess::Launch shell;
  shell.pszProgram = "/bin/sh";
  for (const auto& pinned : kPinned) {
    const std::string strFile = dir.Path("pinned.bin");
    fs::remove(strFile);
    ASSERT_EQ(CliProcess(Joined({"-o", strFile, "-q"}, pinned.args)).Finish().nStatus, 0);
    const Outcome sum = CliProcess({"-c", "sha256sum " + Quoted(strFile)}, shell).Finish();
    EXPECT_EQ(sum.strOut.substr(0, 64), pinned.pszDigest);
  }
  // Another seed places them elsewhere: the file made with 6 is not what 5 makes.
  const Outcome again = CliProcess({"-o", dir.Path("again.bin"), "-q", "--size", "2098152", "--sparse", "30%", "-m",
                                    "fill", "--fill", "space", "--seed", "6"})
                            .Finish();
  ASSERT_EQ(again.nStatus, 0);
  const Outcome otherCheck = CliProcess({"--verify", "-o", dir.Path("again.bin"), "--size", "2098152", "--sparse",
                                         "30%", "-m", "fill", "--fill", "space", "--seed", "5"})
                                 .Finish();
  EXPECT_EQ(otherCheck.nStatus, 4) << otherCheck.strErr;
  EXPECT_NE(otherCheck.strErr.find("differs at offset"), std::string::npos) << otherCheck.strErr;
}

// A tool that keeps holes keeps the file; one that fills them is caught, named by the hole's
// offset; a hole written over with a byte is a byte that differs.
TEST_F(SparseFileTest, ACopyThatFillsTheHolesIsCaught) {
  const Case c = {"random", {"-m", "random"}, 3 * 1048576 + 5, 25};
  const std::string strFile = dir.Path("out.bin");
  ASSERT_EQ(CliProcess(Joined({"-o", strFile, "-q"}, Options(c))).Finish().nStatus, 0);
  if (!HolesOf(strFile).bReported) GTEST_SKIP() << "this file system tells no holes";
  const std::string strIn = Quoted(strFile);
  const std::string strCopies = Quoted(dir.Path("copies"));
  const struct {
    const char* pszTool;
    std::string strCommand;
    bool bKeeps;
  } kTools[] = {
      {"cp -a", "cp -a " + strIn + " " + Quoted(dir.Path("copies/out.bin")), true},
      {"tar --sparse",
       "tar --sparse -C " + Quoted(dir.Root().string()) + " -cf - out.bin | tar -C " + strCopies + " -xf -", true},
      {"cp --sparse=never", "cp --sparse=never " + strIn + " " + Quoted(dir.Path("copies/out.bin")), false},
      {"tar without --sparse",
       "tar -C " + Quoted(dir.Root().string()) + " -cf - out.bin | tar -C " + strCopies + " -xf -", false},
      {"cat", "cat " + strIn + " > " + Quoted(dir.Path("copies/out.bin")), false},
  };
  for (const auto& tool : kTools) {
    SCOPED_TRACE(tool.pszTool);
    fs::remove_all(dir.Path("copies"));
    fs::create_directory(dir.Path("copies"));
    ASSERT_EQ(Shell(tool.strCommand), 0);
    const Outcome checked = CliProcess(Joined({"--verify", "-o", dir.Path("copies/out.bin")}, Options(c))).Finish();
    if (tool.bKeeps) {
      EXPECT_EQ(checked.nStatus, 0) << checked.strErr;
      continue;
    }
    EXPECT_EQ(checked.nStatus, 4) << checked.strErr;
    EXPECT_NE(checked.strErr.find("in a hole that ends at"), std::string::npos) << checked.strErr;
    EXPECT_NE(checked.strErr.find("the hole was filled"), std::string::npos) << checked.strErr;
    const Outcome json =
        CliProcess(Joined({"--verify", "--json", "-o", dir.Path("copies/out.bin")}, Options(c))).Finish();
    EXPECT_NE(json.strOut.find("\"kind\":\"hole\""), std::string::npos) << json.strOut;
  }
  // A byte written into a hole.
  const int fd = ::open(strFile.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const HoleMap before = HolesOf(strFile);
  off_t nHole = ::lseek(fd, 0, SEEK_HOLE);
  ASSERT_GE(nHole, 0);
  ASSERT_EQ(::pwrite(fd, "x", 1, nHole + 10), 1);
  ::close(fd);
  EXPECT_LT(HolesOf(strFile).nHoleBytes, before.nHoleBytes);
  const Outcome written = CliProcess(Joined({"--verify", "-o", strFile}, Options(c))).Finish();
  EXPECT_EQ(written.nStatus, 4);
  EXPECT_NE(written.strErr.find("differs at offset " + std::to_string(nHole + 10) + ": expected 0x00"),
            std::string::npos)
      << written.strErr;
}

// A file system that holds no holes, or a punch that fails, is a file error that leaves no file.
TEST_F(SparseFileTest, AHoleThatCannotBeMadeLeavesNothing) {
  const std::string strFile = dir.Path("out.bin");
  for (const bool bNoHoles : {true, false}) {
    SCOPED_TRACE(bNoHoles ? "no fallocate at all" : "the punch fails with EIO");
    CliProcess::Launch launch;
    launch.bPreloadFaults = true;
    launch.env = {{"KORVANE_FAULT_FILE", fs::canonical(dir.Root()).string() + "/out.bin"}};
    if (bNoHoles) {
      launch.env.push_back({"KORVANE_FAULT_NO_FALLOCATE", "1"});
    } else {
      // The first fallocate reserves the space; the second is the first hole's.
      launch.env.push_back({"KORVANE_FAULT_CALL", "fallocate"});
      launch.env.push_back({"KORVANE_FAULT_NTH", "2"});
      launch.env.push_back({"KORVANE_FAULT_WITH", "EIO"});
    }
    const Outcome made =
        CliProcess({"-o", strFile, "-s", "3M", "-m", "random", "--seed", "1", "--sparse", "20%"}, launch).Finish();
    EXPECT_EQ(made.nStatus, 2) << made.strErr;
    EXPECT_FALSE(fs::exists(strFile));
  }
}

TEST_F(SparseFileTest, WhatCannotHoldHolesIsRefused) {
  const std::string strFile = dir.Path("out.bin");
  const struct {
    Args args;
    const char* pszSaid;
  } kRefused[] = {
      {{"-o", "-", "-s", "1M", "--sparse", "10%"}, "--sparse cannot be used with --output -"},
      {{"--tree", dir.Path("set"), "--files", "3", "-s", "1M", "--sparse", "10%"}, "--sparse is made for one file"},
      {{"--verify", "-o", strFile, "-s", "1M", "--sparse", "10%"}, "--verify of a --sparse file needs --seed"},
      {{"-o", strFile, "-s", "1M", "--sparse", "101%"}, "--sparse takes a share from 0% to 100%"},
      {{"-o", strFile, "-s", "1M", "--sparse", "2.5%"}, "--sparse takes a share from 0% to 100%"},
      {{"-o", strFile, "-s", "1M", "--sparse", "-1"}, "--sparse takes a share from 0% to 100%"},
      {{"-o", strFile, "-s", "1M", "--sparse", ""}, "--sparse takes a share from 0% to 100%"},
  };
  for (const auto& refused : kRefused) {
    SCOPED_TRACE(refused.pszSaid);
    const Outcome outcome = CliProcess(refused.args).Finish();
    EXPECT_EQ(outcome.nStatus, 64);
    EXPECT_NE(outcome.strErr.find(refused.pszSaid), std::string::npos) << outcome.strErr;
    EXPECT_FALSE(fs::exists(strFile));
    EXPECT_FALSE(fs::exists(dir.Path("set")));
  }
}

}  // namespace
