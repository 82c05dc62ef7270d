#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

// Every call of one kind on one file is made to go wrong in turn, in a real korvane-cli run with
// the fault shim preloaded: a failure must end the run with exit 2, a message naming that file, no
// partial output and nothing else touched; a short or interrupted call must be carried on, giving
// exactly the file of a run without faults.

namespace {

namespace fs = std::filesystem;

struct Content {
  const char* pszName;
  std::vector<std::string> args;
  size_t nInput;  // bytes of the input file; 0 without one
};

struct Target {
  const char* pszName;
  const char* pszCall;
  bool bInput;  // the input's calls, else the output's
  std::vector<const char*> faults;
  bool bNoFallocate = false;       // the file system cannot reserve
  bool bNoMapping = false;         // the file cannot be mapped: records are written piece by piece
  bool bNeedsContent = false;      // a call only a content pass makes
  bool bNeedsCacheOption = false;  // a call only --direct or --no-cache makes
};

struct SweepCase {
  Content content;
  Target target;
};

// Records with numbers and line breaks over every content; sizes that take several windows.
void PrintTo(const SweepCase& c, std::ostream* pOut) { *pOut << c.content.pszName << ", " << c.target.pszName; }

std::vector<Content> Contents() {
  const std::vector<std::string> records = {"--line-breaks",       "--sequence-numbers",
                                            "--record-length",     "78",
                                            "--sequence-length",   "6",
                                            "--sequence-position", "2"};
  std::vector<Content> contents = {
      {"undefined", {"--size", "600000"}, 0},
      {"fill", {"--size", "600000", "--mode", "fill", "--fill", "space"}, 0},
      {"random", {"--size", "600000", "--mode", "random", "--seed", "5"}, 0},
      {"repeat", {"--size", "600000", "--mode", "repeat"}, 1000},
      {"repeat_long_input", {"--size", "1300000", "--mode", "repeat"}, (1 << 20) + 1000},
      // Direct writes and reads, and the cache dropped behind, fail in turn the same way; long
      // enough for the records of a direct output to be patched in two regions read back.
      {"random_direct", {"--size", "8500001", "--mode", "random", "--seed", "6", "--direct"}, 0},
      {"repeat_no_cache", {"--size", "1300001", "--mode", "repeat", "--no-cache"}, 1000},
  };
  for (Content& content : contents) content.args.insert(content.args.end(), records.begin(), records.end());
  return contents;
}

std::vector<SweepCase> SweepCases() {
  const std::vector<Target> outputTargets = {
      {"output_pwrite", "pwrite", false, {"EIO", "ENOSPC", "short", "EINTR"}, false, true},
      {"output_pwrite_mapped", "pwrite", false, {"EIO", "ENOSPC", "short", "EINTR"}, false, false, true},
      {"output_pwrite_without_reserving", "pwrite", false, {"ENOSPC"}, true},
      {"output_pread", "pread", false, {"EIO", "short", "EINTR"}, false, true},
      {"output_fallocate", "fallocate", false, {"EIO", "ENOSPC", "EINTR"}},
      {"output_ftruncate", "ftruncate", false, {"EIO", "ENOSPC", "EINTR"}},
      {"output_ftruncate_without_reserving", "ftruncate", false, {"EIO", "ENOSPC"}, true},
      {"output_fdatasync", "fdatasync", false, {"EIO", "ENOSPC", "EINTR"}},
      {"output_close", "close", false, {"EIO", "EINTR"}},
      {"output_sync_file_range", "sync_file_range", false, {"EIO", "EINTR"}, false, false, false, true},
  };
  const std::vector<Target> inputTargets = {
      {"input_pread", "pread", true, {"EIO", "short", "EINTR"}},
      {"input_close", "close", true, {"EIO", "EINTR"}},
  };
  std::vector<SweepCase> cases;
  for (const Content& content : Contents()) {
    for (const Target& target : outputTargets) {
      if (target.bNeedsContent && std::string(content.pszName) == "undefined") continue;
      const bool bCacheOption = std::any_of(content.args.begin(), content.args.end(), [](const std::string& arg) {
        return arg == "--direct" || arg == "--no-cache";
      });
      if (target.bNeedsCacheOption && !bCacheOption) continue;
      cases.push_back({content, target});
    }
    if (content.nInput == 0) continue;
    for (const Target& target : inputTargets) cases.push_back({content, target});
  }
  return cases;
}

std::string InputBytes(size_t nLength) {
  std::string strBytes(nLength, '\0');
  for (size_t i = 0; i < nLength; ++i) strBytes[i] = static_cast<char>((i * 131 + i / 997) & 0xFF);
  return strBytes;
}

class FaultInjectionTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  // The run's arguments, writing into folder.
  std::vector<std::string> Args(const TempDir& folder) const {
    std::vector<std::string> args = {"--output", folder.Path("out.bin"), "--sync", "--quiet"};
    const Content& content = GetParam().content;
    args.insert(args.end(), content.args.begin(), content.args.end());
    if (content.nInput) args.insert(args.end(), {"--input", folder.Path("in.bin")});
    return args;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Root())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
};

TEST_P(FaultInjectionTest, EveryCallGoingWrongInTurn) {
  const SweepCase& c = GetParam();
  const std::string strInput = InputBytes(c.content.nInput);
  TempDir reference;
  if (c.content.nInput) {
    reference.Write("in.bin", strInput);
    dir.Write("in.bin", strInput);
  }
  const Outcome clean = CliProcess(Args(reference)).Finish();
  ASSERT_EQ(clean.nStatus, 0) << clean.strErr;
  const std::string strExpected = TempDir::Read(reference.Path("out.bin"));

  const std::string strFile = dir.Path(c.target.bInput ? "in.bin" : "out.bin");
  const std::vector<std::string> untouched =
      c.content.nInput ? std::vector<std::string>{"in.bin"} : std::vector<std::string>{};
  for (const char* pszFault : c.target.faults) {
    const bool bFails = std::string(pszFault) != "short" && std::string(pszFault) != "EINTR";
    int nFired = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << c.target.pszCall << " #" << n << ": " << pszFault);
      ASSERT_LT(n, 200) << "the shim never stopped firing";
      fs::remove(dir.Path("out.bin"));
      CliProcess::Launch launch;
      launch.bPreloadFaults = true;
      launch.env = {
          {"KORVANE_FAULT_FILE", fs::canonical(dir.Root()).string() + "/" + fs::path(strFile).filename().string()},
          {"KORVANE_FAULT_CALL", c.target.pszCall},
          {"KORVANE_FAULT_NTH", std::to_string(n)},
          {"KORVANE_FAULT_WITH", pszFault}};
      if (c.target.bNoFallocate) launch.env.push_back({"KORVANE_FAULT_NO_FALLOCATE", "1"});
      if (c.target.bNoMapping) launch.env.push_back({"KORVANE_FAULT_NO_MMAP", "1"});
      const Outcome outcome = CliProcess(Args(dir), launch).Finish();
      const bool bFired = outcome.strErr.find("fault-shim: ") != std::string::npos;
      if (bFired && bFails) {
        EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
        EXPECT_NE(outcome.strErr.find("ﾌｧｲﾙ " + strFile + " "), std::string::npos)
            << "names the file: " << outcome.strErr;
        EXPECT_EQ(Names(), untouched) << "no partial output, nothing else";
      } else {
        EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
        EXPECT_TRUE(TempDir::Read(dir.Path("out.bin")) == strExpected) << "the bytes of a run without faults";
      }
      if (c.content.nInput) {
        EXPECT_TRUE(TempDir::Read(dir.Path("in.bin")) == strInput) << "the input is never changed";
      }
      if (HasFailure() || !bFired) break;
      ++nFired;
    }
    EXPECT_GT(nFired, 0) << "the run makes that call at least once";
  }
}

TEST(FaultInjection, OnlySyncWaitsForTheDisk) {
  TempDir dir;
  for (const bool bSync : {false, true}) {
    SCOPED_TRACE(bSync ? "--sync" : "without --sync");
    fs::remove(dir.Path("out.bin"));
    CliProcess::Launch launch;
    launch.bPreloadFaults = true;
    launch.env = {{"KORVANE_FAULT_FILE", fs::canonical(dir.Root()).string() + "/out.bin"},
                  {"KORVANE_FAULT_CALL", "fdatasync"},
                  {"KORVANE_FAULT_NTH", "1"},
                  {"KORVANE_FAULT_WITH", "EIO"}};
    std::vector<std::string> args = {"--output", dir.Path("out.bin"), "--size", "100K", "--mode", "fill", "--quiet"};
    if (bSync) args.push_back("--sync");
    const Outcome outcome = CliProcess(args, launch).Finish();
    EXPECT_EQ(outcome.nStatus, bSync ? 2 : 0) << outcome.strErr;
    EXPECT_EQ(fs::exists(dir.Path("out.bin")), !bSync);
  }
}

// Text that levels below AVX-512 draw on several threads is drawn on the run's own where no thread
// can be had: the same file, and it verifies the same way.
TEST(FaultInjection, TextIsTheSameWhereNoThreadCanBeHad) {
  TempDir dir;
  const std::vector<std::string> text = {"--size",      "3500007", "--mode", "random",
                                         "--text-only", "--seed",  "6",      "--quiet"};
  const auto joined = [&](std::vector<std::string> first) {
    first.insert(first.end(), text.begin(), text.end());
    return first;
  };
  CliProcess::Launch plain;
  plain.env = {{"KORVANE_RANDOM_LEVEL", "avx2"}};
  ASSERT_EQ(CliProcess(joined({"--output", dir.Path("plain.bin")}), plain).Finish().nStatus, 0);
  CliProcess::Launch launch = plain;
  launch.bPreloadFaults = true;
  launch.env.push_back({"KORVANE_FAULT_NO_THREADS", "1"});
  const Outcome made = CliProcess(joined({"--output", dir.Path("out.bin")}), launch).Finish();
  EXPECT_EQ(made.nStatus, 0) << made.strErr;
  EXPECT_NE(made.strErr.find("fault-shim: pthread_create"), std::string::npos) << "a thread was asked for";
  EXPECT_TRUE(TempDir::Read(dir.Path("out.bin")) == TempDir::Read(dir.Path("plain.bin")));
  const Outcome verified = CliProcess(joined({"--verify", "--output", dir.Path("out.bin")}), launch).Finish();
  EXPECT_EQ(verified.nStatus, 0) << verified.strErr;
  EXPECT_NE(verified.strErr.find("fault-shim: pthread_create"), std::string::npos) << "a thread was asked for";
}

// Another program cuts the output between two of the run's writes, between the pieces of a batch
// too, or after the last: when the cut takes away bytes the run wrote, the run ends with a file
// error and deletes the output, never with a full-length file holding zeros where they were.
TEST(FaultInjection, ACutAfterAnyWriteIsAFileError) {
  struct Case {
    const char* pszName;
    std::vector<std::string> args;
    bool bNoMapping;  // the records too go out by writes
  };
  const Case cases[] = {
      {"fill", {"--size", "3000001", "--mode", "fill"}, false},
      {"random, records", {"--size", "2M", "--seed", "3", "--line-breaks", "--record-length", "78"}, false},
      {"records over undefined content, unmapped",
       {"--size", "1500000", "--sequence-numbers", "--record-length", "100", "--sequence-length", "5"},
       true},
      // Records patched in regions read back directly and written back whole: two regions.
      {"random, records, direct",
       {"--size", "8500001", "--seed", "3", "--line-breaks", "--record-length", "78", "--direct"},
       false},
      // Holes the run punched are no cut; a cut between them is.
      {"random, sparse", {"--size", "3000001", "--mode", "random", "--seed", "3", "--sparse", "40%"}, false},
      {"fill, records, sparse, unmapped",
       {"--size", "2500000", "--mode", "fill", "--fill", "space", "--seed", "4", "--sparse", "60%", "--line-breaks",
        "--record-length", "100"},
       true},
  };
  TempDir dir;
  const std::string strOut = dir.Path("out.bin");
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--output", strOut, "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    fs::remove(strOut);
    ASSERT_EQ(CliProcess(args).Finish().nStatus, 0);
    const std::string strExpected = TempDir::Read(strOut);
    int nCutAway = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << c.pszName << ", cut after pwrite #" << n);
      ASSERT_LT(n, 100) << "the shim never stopped firing";
      fs::remove(strOut);
      CliProcess::Launch launch;
      launch.bPreloadFaults = true;
      launch.env = {{"KORVANE_FAULT_FILE", fs::canonical(dir.Root()).string() + "/out.bin"},
                    {"KORVANE_FAULT_CALL", "pwrite"},
                    {"KORVANE_FAULT_NTH", std::to_string(n)},
                    {"KORVANE_FAULT_WITH", "cut"}};
      if (c.bNoMapping) launch.env.push_back({"KORVANE_FAULT_NO_MMAP", "1"});
      const Outcome outcome = CliProcess(args, launch).Finish();
      const size_t nNote = outcome.strErr.find("fault-shim: ");
      if (nNote == std::string::npos) break;
      long long nFrom = -1, nTo = -1;
      ASSERT_EQ(
          std::sscanf(outcome.strErr.c_str() + nNote, "fault-shim: pwrite #%*d: cut from %lld to %lld", &nFrom, &nTo),
          2)
          << outcome.strErr;
      if (nTo < nFrom) {
        ++nCutAway;
        EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
        EXPECT_NE(outcome.strErr.find(strOut), std::string::npos) << outcome.strErr;
        EXPECT_FALSE(fs::exists(strOut)) << "the partial output is deleted";
      } else {
        EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
        EXPECT_TRUE(TempDir::Read(strOut) == strExpected) << "nothing was cut away: the file of a run without one";
      }
      if (HasFailure()) break;
    }
    EXPECT_GT(nCutAway, 4) << c.pszName;
  }
}

// A stream of one byte throughout goes into a pipe by loaning it pages, each loan going wrong in
// turn: a failure ends the run with exit 2 naming standard output, the reader having had only
// right bytes; a short or interrupted loan is carried on, a refused one by copy, to every byte.
// So is a short input repeated, from where it lies laid out. Other content is never lent.
TEST(FaultInjection, EveryLoanToAPipeGoingWrongInTurn) {
  struct Case {
    const char* pszName;
    std::vector<std::string> args;
    bool bLent;
  };
  TempDir dir;
  const Case cases[] = {
      {"fill", {"--mode", "fill", "--fill", "space"}, true},
      {"undefined", {"--mode", "undefined"}, true},
      {"repeat",
       {"--mode", "repeat", "--input", dir.Write("in.bin", "0123456789abcdefghijklmnopqrstuvwxyz\x01")},
       true},
      {"fill in records", {"--mode", "fill", "--fill", "space", "--line-breaks", "--record-length", "78"}, false},
      {"random", {"--mode", "random", "--seed", "4"}, false},
  };
  for (const Case& c : cases) {
    // A loan that fills the widened pipe at once, then a page and a byte as the reader makes room.
    std::vector<std::string> args = {"--size", "1052673", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> make = {"--output", dir.Path("out.bin"), "--overwrite"};
    make.insert(make.end(), args.begin(), args.end());
    ASSERT_EQ(CliProcess(make).Finish().nStatus, 0);
    const std::string strExpected = TempDir::Read(dir.Path("out.bin"));
    args.insert(args.begin(), {"--output", "-"});
    for (const char* pszFault : {"EIO", "short", "EINTR", "EINVAL"}) {
      const bool bFails = std::string(pszFault) == "EIO";
      int nFired = 0;
      for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << c.pszName << ", vmsplice #" << n << ": " << pszFault);
        ASSERT_LT(n, 200) << "the shim never stopped firing";
        CliProcess::Launch launch;
        launch.bPreloadFaults = true;
        launch.env = {{"KORVANE_FAULT_FILE", "-"},
                      {"KORVANE_FAULT_CALL", "vmsplice"},
                      {"KORVANE_FAULT_NTH", std::to_string(n)},
                      {"KORVANE_FAULT_WITH", pszFault}};
        const Outcome outcome = CliProcess(args, launch).Finish();
        const bool bFired = outcome.strErr.find("fault-shim: ") != std::string::npos;
        if (bFired && bFails) {
          EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
          EXPECT_NE(outcome.strErr.find("ﾌｧｲﾙ (standard output) "), std::string::npos) << outcome.strErr;
          EXPECT_LT(outcome.strOut.size(), strExpected.size());
          EXPECT_TRUE(strExpected.compare(0, outcome.strOut.size(), outcome.strOut) == 0) << "right as far as it went";
        } else {
          EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
          EXPECT_TRUE(outcome.strOut == strExpected) << "every byte, once";
        }
        if (HasFailure() || !bFired) break;
        ++nFired;
      }
      EXPECT_EQ(nFired > 0, c.bLent) << c.pszName << ": " << nFired << " loans";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sweep, FaultInjectionTest, ::testing::ValuesIn(SweepCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           return std::string(info.param.content.pszName) + "_" + info.param.target.pszName;
                         });

}  // namespace

// Where the file system cannot set space aside (NFSv3, many FUSE file systems), a size beyond the
// largest file it holds is the same file error as where it can, before anything is written: the
// largest sizes as well, whose rounding up would pass the largest position.
TEST(FaultInjection, ASizeBeyondTheFileSystemIsAFileErrorWhereNothingCanBeReserved) {
  const std::vector<std::vector<std::string>> contents = {
      {},
      {"--mode", "fill"},
      {"--mode", "random", "--seed", "3"},
      {"--mode", "random", "--seed", "3", "--text-only"},
      {"--mode", "fill", "--line-breaks", "--record-length", "78"},
      {"--sequence-numbers", "--record-length", "100", "--sequence-length", "7"},
  };
  TempDir dir;
  const std::string strOut = fs::canonical(dir.Root()).string() + "/out.bin";
  for (const char* pszSize : {"9223372036854775807", "9223372036854775806", "8388607T", "17T"}) {
    for (const std::vector<std::string>& content : contents) {
      SCOPED_TRACE(testing::Message() << pszSize << (content.empty() ? " undefined" : " " + content[1]));
      std::vector<std::string> args = {"--output", strOut, "--size", pszSize};
      args.insert(args.end(), content.begin(), content.end());
      for (const bool bNoFallocate : {false, true}) {
        SCOPED_TRACE(bNoFallocate ? "nothing can be reserved" : "space is reserved");
        CliProcess::Launch launch;
        launch.bPreloadFaults = true;
        launch.env = {{"KORVANE_FAULT_FILE", strOut}};
        if (bNoFallocate) launch.env.push_back({"KORVANE_FAULT_NO_FALLOCATE", "1"});
        CliProcess run(args, launch);
        ASSERT_TRUE(run.EndsWithin(std::chrono::seconds(20))) << "still writing";
        const Outcome outcome = run.Finish();
        EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
        EXPECT_NE(outcome.strErr.find("ﾌｧｲﾙ " + strOut + " が大きすぎます。"), std::string::npos) << outcome.strErr;
        EXPECT_FALSE(fs::exists(strOut));
        fs::remove(strOut);
      }
    }
  }
}
