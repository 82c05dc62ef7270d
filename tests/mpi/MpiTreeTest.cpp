#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

// korvane-mpi under mpiexec, with several ranks on this machine: the set it makes is the one
// korvane-cli makes; a failure or a signal on any rank leaves nothing; its verify finds what
// another rank made wrong.

namespace {

namespace fs = std::filesystem;

// As root where the tests run as root, past the core count, and without the single-copy transport
// that containers refuse; mpiexec's own report of failed ranks off, so that standard error holds
// the program's messages alone. MPIEXEC_TIMEOUT ends a job that would hang the suite.
CliProcess::Launch MpiLaunch() {
  CliProcess::Launch launch;
  launch.pszProgram = KORVANE_MPIEXEC;
  launch.env = {{"OMPI_ALLOW_RUN_AS_ROOT", "1"},
                {"OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1"},
                {"OMPI_MCA_rmaps_base_oversubscribe", "1"},
                {"OMPI_MCA_btl_vader_single_copy_mechanism", "none"},
                {"OMPI_MCA_orte_execute_quiet", "1"},
                {"MPIEXEC_TIMEOUT", "60"}};
  // The MPI libraries keep allocations past their end, in modules unloaded by then: nothing a
  // suppression can name, and none of ours.
  if (const char* pszAsan = getenv("ASAN_OPTIONS"))
    launch.env.push_back({"ASAN_OPTIONS", pszAsan + std::string(":detect_leaks=0")});
  return launch;
}

std::vector<std::string> MpiArgs(int nRanks, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-n", std::to_string(nRanks), KORVANE_MPI};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

Outcome RunMpi(int nRanks, const std::vector<std::string>& args, CliProcess::Launch launch = MpiLaunch()) {
  CliProcess job(MpiArgs(nRanks, args), launch);
  return job.Finish();
}

// Every entry below root, folders with a trailing '/', files with their bytes.
std::map<std::string, std::string> Contents(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string strName = fs::relative(entry.path(), root).string();
    entries[entry.is_directory() ? strName + "/" : strName] =
        entry.is_directory() ? std::string() : TempDir::Read(entry.path().string());
  }
  return entries;
}

void ExpectSameTree(const fs::path& expected, const fs::path& found) {
  const auto a = Contents(expected);
  const auto b = Contents(found);
  for (const auto& [strName, strBytes] : a) {
    const auto it = b.find(strName);
    if (it == b.end()) {
      ADD_FAILURE() << strName << " is missing";
      continue;
    }
    EXPECT_TRUE(it->second == strBytes) << strName << " differs";
  }
  for (const auto& entry : b) EXPECT_TRUE(a.contains(entry.first)) << entry.first << " is one too many";
}

// The lines of standard error that are the program's, not the fault shim's notes.
std::vector<std::string> Messages(const std::string& strErr) {
  std::vector<std::string> lines;
  std::istringstream in(strErr);
  for (std::string strLine; std::getline(in, strLine);) {
    if (!strLine.starts_with("fault-shim:")) lines.push_back(strLine);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string strAll;
  for (const std::string& word : words) strAll += word + " ";
  return strAll;
}

class MpiTreeTest : public ::testing::Test {
 protected:
  TempDir dir;
};

// Whatever the ranks, the files, the folders and the manifest are those of one korvane-cli run,
// byte for byte, and no piece of the manifest is left beside it.
TEST_F(MpiTreeTest, RanksMakeTheSetOfOneRun) {
  struct Case {
    int nRanks;
    std::vector<std::string> set;
  };
  const Case cases[] = {
      {1, {"--files", "30", "--size", "1-70K", "--mode", "random"}},
      {3,
       {"--files", "50", "--size", "100-20K", "--depth", "2", "--width", "3", "--mode", "fill", "--fill", "space",
        "--line-breaks", "--sequence-numbers", "--record-length", "78", "--sequence-length", "6"}},
      {4,
       {"--files", "7", "--size", "1-300K", "--size-spread", "uniform", "--mode", "random", "--text-only",
        "--line-breaks", "--record-length", "50", "--jobs", "2"}},
      {4, {"--files", "2", "--size", "5K", "--depth", "1", "--width", "2"}},  // ranks with nothing to do
      {3,
       {"--files", "60", "--size", "1-20K", "--depth", "1", "--mode", "random", "--generation", "3", "--edit", "30%",
        "--delete", "5%", "--rename", "10%", "--add", "10%"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nRanks << " ranks: " << Joined(c.set));
    std::vector<std::string> set = c.set;
    set.insert(set.end(), {"--seed", "11", "--quiet"});
    std::vector<std::string> one = {"--tree", dir.Path("one")};
    one.insert(one.end(), set.begin(), set.end());
    const Outcome single = RunCli(one);
    ASSERT_EQ(single.nStatus, 0) << single.strErr;
    std::vector<std::string> many = {"--tree", dir.Path("many")};
    many.insert(many.end(), set.begin(), set.end());
    const Outcome job = RunMpi(c.nRanks, many);
    ASSERT_EQ(job.nStatus, 0) << job.strErr;
    EXPECT_EQ(job.strErr, "");
    ExpectSameTree(dir.Path("one"), dir.Path("many"));
    const Outcome verify = RunMpi(c.nRanks, {"--verify", "--tree", dir.Path("many"), "--quiet"});
    EXPECT_EQ(verify.nStatus, 0) << verify.strErr;
    fs::remove_all(dir.Path("one"));
    fs::remove_all(dir.Path("many"));
  }
}

// The path of file nIndex of a set made with these options, as its manifest names it.
std::string PathOfFile(const fs::path& root, int nIndex) {
  std::istringstream in(TempDir::Read((root / "korvane-set.tsv").string()));
  std::string strLine;
  for (int i = 0; i <= nIndex + 1 && std::getline(in, strLine); ++i) {
  }
  return (root / strLine.substr(0, strLine.find('\t'))).string();
}

// A file error on one rank ends every rank's files: nothing of the set is left on any rank, and
// the job ends with the status and the one message of a single run with the same fault.
TEST_F(MpiTreeTest, AFaultOnOneRankLeavesNothingAndOneRunsMessage) {
  const fs::path root = dir.Path("set");
  const std::vector<std::string> set = {"--tree",  root.string(), "--files", "40",      "--size",
                                        "4K-200K", "--depth",     "1",       "--width", "4",
                                        "--mode",  "random",      "--seed",  "3",       "--quiet"};
  ASSERT_EQ(RunCli(set).nStatus, 0);
  // File 30 is in the third rank's part of four: its first write fails.
  const std::string strVictim = PathOfFile(root, 30);
  fs::remove_all(root);
  CliProcess::Launch faulty;
  faulty.bPreloadFaults = true;
  faulty.env = {{"KORVANE_FAULT_FILE", strVictim},
                {"KORVANE_FAULT_CALL", "pwrite"},
                {"KORVANE_FAULT_NTH", "1"},
                {"KORVANE_FAULT_WITH", "EIO"}};
  CliProcess single(set, faulty);
  const Outcome alone = single.Finish();
  ASSERT_EQ(alone.nStatus, 2) << alone.strErr;
  ASSERT_FALSE(fs::exists(root));
  std::string strExpected;
  for (std::string strLine : Messages(alone.strErr)) {
    if (strLine.starts_with("korvane-cli:")) strLine.replace(0, std::string("korvane-cli").size(), "korvane-mpi");
    strExpected += strLine + "\n";
  }
  ASSERT_NE(strExpected.find(strVictim), std::string::npos) << strExpected;
  for (const bool bRootThere : {false, true}) {
    SCOPED_TRACE(bRootThere ? "into an empty folder" : "into a new folder");
    fs::remove_all(root);
    if (bRootThere) fs::create_directory(root);
    CliProcess::Launch launch = MpiLaunch();
    launch.bPreloadFaults = true;
    launch.env.insert(launch.env.end(), faulty.env.begin(), faulty.env.end());
    const Outcome job = RunMpi(4, set, launch);
    EXPECT_EQ(job.nStatus, 2) << job.strErr;
    EXPECT_NE(job.strErr.find("fault-shim: pwrite #1: EIO"), std::string::npos) << "the fault came: " << job.strErr;
    std::string strFound;
    for (const std::string& strLine : Messages(job.strErr)) strFound += strLine + "\n";
    EXPECT_EQ(strFound, strExpected);
    EXPECT_EQ(fs::exists(root), bRootThere);
    if (bRootThere) {
      EXPECT_TRUE(fs::is_empty(root)) << "what the ranks made is gone";
    }
  }
}

// mpirun passes SIGTERM on to every rank, odls_base_sigkill_timeout seconds after it came, and
// SIGKILL as long again after that: each rank stops, deletes what it made, and the folder goes.
TEST_F(MpiTreeTest, SigtermToMpirunMidSetLeavesNothing) {
  const fs::path root = dir.Path("many");
  const std::vector<std::string> set = {"--tree", root.string(), "--files", "60",     "--size", "100K",   "--depth",
                                        "1",      "--mode",      "fill",    "--seed", "3",      "--quiet"};
  // One file of the second rank's part is slow to be sized (a file of one block would not have its
  // space set aside), so that the set is surely under way.
  std::vector<std::string> one = set;
  one[1] = dir.Path("one");
  ASSERT_EQ(RunCli(one).nStatus, 0);
  const std::string strSlow = (root / fs::relative(PathOfFile(dir.Path("one"), 25), dir.Path("one"))).string();
  CliProcess::Launch launch = MpiLaunch();
  launch.bPreloadFaults = true;
  launch.env.push_back({"KORVANE_FAULT_FILE", strSlow});
  // mpiexec passes SIGTERM on to the ranks one timeout after it, and SIGKILL one more timeout
  // later. The file is still being sized when the ranks hear SIGTERM, and they have 2.5 s left to
  // take their files away: on a loaded machine 1.5 s either side was seen to be too little.
  launch.env.push_back({"KORVANE_FAULT_SLOW_FALLOCATE_MS", "7500"});
  launch.env.push_back({"OMPI_MCA_odls_base_sigkill_timeout", "5"});
  CliProcess job(MpiArgs(3, set), launch);
  ASSERT_TRUE(job.WaitForFile(strSlow, 0)) << "the slow file has been begun";
  job.Signal(SIGTERM);
  const Outcome outcome = job.Finish();
  EXPECT_NE(outcome.nStatus, 0) << outcome.strErr;
  EXPECT_FALSE(fs::exists(root)) << "nothing is left of the set: " << outcome.strErr;
}

// Each rank checks its part of the set, here of a set that four ranks made: one byte changed in
// the last rank's last file is found, by whichever rank checks it now.
TEST_F(MpiTreeTest, VerifyFindsAByteChangedInAnotherRanksFile) {
  const fs::path root = dir.Path("many");
  ASSERT_EQ(RunMpi(4, {"--tree", root.string(), "--files", "21", "--size", "3K-90K", "--depth", "1", "--width", "3",
                       "--mode", "random", "--text-only", "--seed", "8", "--quiet"})
                .nStatus,
            0);
  const std::string strLast = PathOfFile(root, 20);
  std::string strBytes = TempDir::Read(strLast);
  ASSERT_GT(strBytes.size(), 2000u);
  strBytes[1999] = '\x01';
  std::ofstream(strLast, std::ios::binary) << strBytes;
  for (const int nRanks : {1, 3}) {
    SCOPED_TRACE(testing::Message() << nRanks << " ranks");
    const Outcome verify = RunMpi(nRanks, {"--verify", "--tree", root.string()});
    EXPECT_EQ(verify.nStatus, 4) << verify.strErr;
    EXPECT_NE(verify.strErr.find(strLast + " differs at offset 1999"), std::string::npos) << verify.strErr;
    EXPECT_NE(verify.strErr.find("1 of 21 files not as expected"), std::string::npos) << verify.strErr;
  }
}

// The lines of a verify that finds files changed on several ranks and names that are none of the
// set's come in the order korvane-cli gives them: every file's in the order of the files, then
// what is not one of the set's files, then the count.
TEST_F(MpiTreeTest, VerifyTellsWhatIsNotInTheSetLastAsOneProcessDoes) {
  const fs::path root = dir.Path("many");
  ASSERT_EQ(RunMpi(3, {"--tree", root.string(), "--files", "21", "--size", "3K-9K", "--depth", "1", "--width", "3",
                       "--mode", "fill", "--seed", "8", "--quiet"})
                .nStatus,
            0);
  for (const int nIndex : {0, 10, 20}) fs::resize_file(PathOfFile(root, nIndex), 1000);
  std::ofstream((root / "stray.bin").string()) << "x";
  CliProcess::Launch single;
  const Outcome one = CliProcess({"--verify", "--tree", root.string()}, single).Finish();
  ASSERT_EQ(one.nStatus, 4) << one.strErr;
  std::vector<std::string> expected = Messages(one.strErr);
  ASSERT_EQ(expected.size(), 5u) << one.strErr;
  EXPECT_NE(expected[3].find("stray.bin is not one of the set's files"), std::string::npos) << one.strErr;
  for (std::string& strLine : expected) strLine.replace(0, std::string("korvane-cli").size(), "korvane-mpi");
  const Outcome job = RunMpi(3, {"--verify", "--tree", root.string()});
  EXPECT_EQ(job.nStatus, 4) << job.strErr;
  EXPECT_EQ(Messages(job.strErr), expected) << job.strErr;
}

// mpirun hands its ranks a pipe for standard error: --progress asks for the line all the same, of
// the whole set, drawn by rank 0 alone.
TEST_F(MpiTreeTest, ProgressLineOfTheWholeSetOnRequest) {
  const std::string strRoot = dir.Path("set");
  for (const bool bAsked : {false, true}) {
    SCOPED_TRACE(bAsked ? "--progress" : "without --progress");
    fs::remove_all(strRoot);
    std::vector<std::string> args = {"--tree", strRoot, "--files", "60", "--size", "1K-30K", "--seed", "2"};
    if (bAsked) args.push_back("--progress");
    const Outcome make = RunMpi(3, args);
    ASSERT_EQ(make.nStatus, 0) << make.strErr;
    std::vector<std::string> verify = {"--verify", "--tree", strRoot};
    if (bAsked) verify.push_back("--progress");
    const Outcome check = RunMpi(3, verify);
    ASSERT_EQ(check.nStatus, 0) << check.strErr;
    for (const Outcome* pOutcome : {&make, &check}) {
      const std::string strLine = "\r\033[K" + strRoot + ": 60 / 60 files";
      EXPECT_EQ(pOutcome->strErr.find(strLine) != std::string::npos, bAsked) << pOutcome->strErr;
      EXPECT_EQ(pOutcome->strErr.find('\r') != std::string::npos, bAsked) << pOutcome->strErr;
    }
  }
}

// Rank 0 checks and speaks: a refusal is one message, whatever the ranks, and touches nothing.
TEST_F(MpiTreeTest, ARefusalIsOneMessageFromRankZero) {
  const fs::path root = dir.Path("taken");
  fs::create_directory(root);
  std::ofstream((root / "mine").string()) << "mine";
  struct Case {
    std::vector<std::string> args;
    int nStatus;
    size_t nLines;
  };
  const Case cases[] = {
      {{"--tree", root.string(), "--files", "5", "--size", "1K"}, 1, 1},
      {{"--tree", dir.Path("new"), "--files", "5", "--size", "1K", "--part", "1/2"}, 64, 2},
      {{"--output", dir.Path("one.bin"), "--size", "1K"}, 64, 2},
      {{"--tree", dir.Path("new"), "--files", "0", "--size", "1K"}, 64, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const Outcome job = RunMpi(3, c.args);
    EXPECT_EQ(job.nStatus, c.nStatus) << job.strErr;
    EXPECT_EQ(Messages(job.strErr).size(), c.nLines) << job.strErr;
  }
  EXPECT_EQ(TempDir::Read((root / "mine").string()), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(dir.Path("new")));
  EXPECT_FALSE(fs::exists(dir.Path("one.bin")));
}

// Ranks 2 and 3 of an MPMD job started with words or an environment of their own: every rank
// ends with bad usage before anything is made, and rank 0 tells it once.
TEST_F(MpiTreeTest, RanksAskedDifferentlyAllEndWithOneMessage) {
  const std::string strRoot = dir.Path("set");
  const std::vector<std::string> set = {"--tree", strRoot, "--files", "20", "--size", "1K-8K", "--seed", "4", "-q"};
  const std::string strLater = "rank 2 was given other options or another KORVANE_RANDOM_LEVEL than rank 0";
  struct Case {
    const char* pszName;
    std::vector<std::string> later;  // what ranks 2 and 3 run instead of korvane-mpi with the set
    const char* pszSaid;
  };
  const auto with = [&](std::vector<std::string> before, const std::vector<std::string>& after) {
    before.push_back(KORVANE_MPI);
    before.insert(before.end(), set.begin(), set.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  const Case cases[] = {
      {"another depth", with({}, {"--depth", "1"}), strLater.c_str()},
      {"another seed", with({}, {"--seed", "5"}), "--seed is given twice with different values"},
      {"an option more", with({}, {"--checksums"}), strLater.c_str()},
      {"a bad number", with({}, {"--width", "0"}), "--width takes a number from 1 to 2147483647, not '0'"},
      {"another random level", with({"env", "KORVANE_RANDOM_LEVEL=portable"}, {}), strLater.c_str()},
      {"a bogus random level", with({"env", "KORVANE_RANDOM_LEVEL=bogus"}, {}),
       "KORVANE_RANDOM_LEVEL: 'bogus' is none of avx512, avx2, ssse3, portable"},
      {"verify asked of some", {KORVANE_MPI, "--verify", "--tree", strRoot}, strLater.c_str()},
      {"help asked of some", {KORVANE_MPI, "--help"}, strLater.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::vector<std::string> args = MpiArgs(2, set);
    args.insert(args.end(), {":", "-n", "2"});
    args.insert(args.end(), c.later.begin(), c.later.end());
    CliProcess job(args, MpiLaunch());
    const Outcome outcome = job.Finish();
    EXPECT_EQ(outcome.nStatus, 64) << outcome.strErr;
    const std::vector<std::string> lines = Messages(outcome.strErr);
    ASSERT_FALSE(lines.empty()) << outcome.strErr;
    EXPECT_NE(lines.front().find(c.pszSaid), std::string::npos) << outcome.strErr;
    EXPECT_EQ(lines.front().rfind("korvane-mpi: ", 0), 0u) << outcome.strErr;
    EXPECT_LE(lines.size(), 2u) << "told once: " << outcome.strErr;
    EXPECT_FALSE(fs::exists(strRoot)) << "nothing was made";
  }
  // Asked alike, in two application contexts, they make the set.
  std::vector<std::string> args = MpiArgs(2, set);
  args.insert(args.end(), {":", "-n", "2", KORVANE_MPI});
  args.insert(args.end(), set.begin(), set.end());
  CliProcess job(args, MpiLaunch());
  const Outcome alike = job.Finish();
  EXPECT_EQ(alike.nStatus, 0) << alike.strErr;
  EXPECT_TRUE(fs::exists(strRoot + "/korvane-set.tsv"));
}

// The usage is the two runs korvane-mpi takes, not korvane-cli's single file, and said once.
TEST_F(MpiTreeTest, HelpShowsTheSetRunsOnly) {
  const Outcome job = RunMpi(2, {"--help"});
  EXPECT_EQ(job.nStatus, 0) << job.strErr;
  const std::string strUsage =
      "Usage: korvane-mpi --tree DIR --files N --size SIZE|MIN-MAX [OPTION]...\n"
      "  or:  korvane-mpi --verify --tree DIR [OPTION]...\n";
  EXPECT_EQ(job.strOut.rfind(strUsage, 0), 0u) << job.strOut;
  EXPECT_EQ(job.strOut.find("Usage:", 1), std::string::npos) << job.strOut;
  EXPECT_EQ(job.strOut.find("-o FILE -s SIZE"), std::string::npos) << job.strOut;
  EXPECT_NE(job.strOut.find("    --tree=DIR"), std::string::npos) << job.strOut;
  // What korvane-mpi refuses, or means only of one file, is not offered.
  for (const char* pszAbsent :
       {"--output", "--overwrite", "--part=", "the partial file", "existing FILE", "FILE (", "141"}) {
    EXPECT_EQ(job.strOut.find(pszAbsent), std::string::npos) << pszAbsent << " in\n" << job.strOut;
  }
  for (const char* pszPresent : {"each file's length", "against its manifest", "complete files", "--keep-partial"}) {
    EXPECT_NE(job.strOut.find(pszPresent), std::string::npos) << pszPresent << " not in\n" << job.strOut;
  }
}

}  // namespace
