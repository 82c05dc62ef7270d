#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  std::string Out() const { return dir.Path("out.bin"); }
  TempDir dir;
};

TEST_F(CommandLineTest, RefusalsNameTheOption) {
  struct Case {
    std::vector<std::string> args;
    int nStatus;
    const char* pszMessage;
  };
  const std::string strOut = Out();
  const Case cases[] = {
      {{"--size", "10", "--output", ""}, 1, "--output: ﾌｧｲﾙ名が指定されていません。"},
      {{"--output", strOut, "--size", ""}, 1, "--size: 整数を入力してください｡"},
      {{"--output", strOut, "--size", "0"},
       1,
       "--size: ﾌｧｲﾙｻｲｽﾞは1～ 9,223,372,036,854,775,807の範囲で指定してください。"},
      {{"--output", strOut, "--size", "-5"}, 1, "--size: ﾌｧｲﾙｻｲｽﾞは1～ 9,223,372,036,854,775,807の範囲"},
      {{"--verify", "--output", strOut, "--size", "0K"}, 1, "--size: ﾌｧｲﾙｻｲｽﾞは1～ 9,223,372,036,854,775,807の範囲"},
      {{"--output", strOut, "--size", "8192P"}, 1, "--size: a size goes up to 9223372036854775807 bytes"},
      {{"--output", strOut, "--size", "8E"}, 1, "--size: a size goes up to 9223372036854775807 bytes"},
      {{"--output", strOut, "--size", "9223372036854775808B"}, 1, "--size: 整数を入力してください｡"},
      {{"--output", strOut, "--size", "1Kb"}, 1, "--size: 整数を入力してください｡"},
      {{"--output", strOut, "--size", "1KBB"}, 1, "--size: 整数を入力してください｡"},
      {{"--output", strOut, "--size", "1Ki"}, 1, "--size: 整数を入力してください｡"},
      {{"--output", strOut, "--size", "1iB"}, 1, "--size: 整数を入力してください｡"},
      {{"--output", strOut, "--size", "1Z"}, 1, "--size: 整数を入力してください｡"},
      {{"--output", strOut, "--size", "8388608T"}, 1, "--size: a size goes up to 9223372036854775807 bytes"},
      {{"--output", strOut, "--size", "9223372036854775808"}, 1, "--size: a size goes up to 9223372036854775807"},
      {{"--output", strOut, "--size", "12x"}, 1, "--size: 整数を入力してください｡"},
      {{"--output", strOut, "--size", "10", "--sequence-length", "0", "--record-length", "0"},
       1,
       "--sequence-length: 1 から 32767 までの整数を入力してください｡"},
      {{"--output", strOut, "--size", "10", "--sequence-position", "32768"},
       1,
       "--sequence-position: 0 から 32767 までの整数を入力してください｡"},
      {{"--output", strOut, "--size", "10", "--sequence-numbers", "--record-length", "10", "--sequence-position", "7",
        "--sequence-length", "4"},
       1,
       "--sequence-length: 連番の長さの指定に誤りがあります｡\n( ﾚｺｰﾄﾞ内位置 + 連番の長さ <= ﾚｺｰﾄﾞ長)"},
      {{"--output", strOut, "--size", "10", "--mode", "repeat"}, 1, "--input: ﾌｧｲﾙ名が指定されていません。"},
      {{"--output", strOut, "--size", "10", "--mode", "repeat", "--input", "/nonexistent"},
       1,
       "--input: 入力ﾌｧｲﾙが存在しません｡"},
      {{"--output", dir.Root().string(), "--size", "10"},
       1,
       "--output: 指定された生成ﾌｧｲﾙは、既にﾌｫﾙﾀﾞとして存在します。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszMessage);
    const Outcome outcome = RunCli(c.args);
    EXPECT_EQ(outcome.nStatus, c.nStatus);
    EXPECT_NE(outcome.strErr.find(c.pszMessage), std::string::npos) << outcome.strErr;
    EXPECT_FALSE(std::filesystem::exists(strOut)) << "nothing touches the disk";
  }
}

TEST_F(CommandLineTest, WritesTheFileWithSizeUnits) {
  const Outcome outcome = RunCli({"--output", Out(), "--size", "3K", "--mode", "fill", "--fill", "zero"});
  EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
  EXPECT_NE(outcome.strErr.find("ﾌｧｲﾙを生成しました｡"), std::string::npos);
  EXPECT_EQ(TempDir::Read(Out()), std::string(3072, '0'));
}

// Units as GNU tools read them: one letter or with iB, powers of 1,024; with B, of 1,000.
TEST_F(CommandLineTest, SizesTakeTheUnitsOfGnuTools) {
  const struct {
    const char* pszSize;
    size_t nBytes;
  } cases[] = {
      {"7", 7},      {"1k", 1024},       {"1K", 1024},    {"1KiB", 1024},    {"1KB", 1000},
      {"1kB", 1000}, {" 2MB ", 2000000}, {"2M", 2097152}, {"2MiB", 2097152}, {"+3KB", 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszSize);
    const Outcome outcome = RunCli({"--output", "-", "--size", c.pszSize, "--mode", "fill", "-q"});
    EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
    EXPECT_EQ(outcome.strOut.size(), c.nBytes);
  }
  // The larger units, read back from a verify's report of the size it compared with (a file of
  // one byte: the first byte differs, nothing that large is made).
  dir.Write("one.bin", "x");
  for (const auto& [pszSize, pszReported] : {std::pair{"1GB", "\"size\":1000000000,"},
                                             {"1GiB", "\"size\":1073741824,"},
                                             {"1g", "\"size\":1073741824,"},
                                             {"1TB", "\"size\":1000000000000,"},
                                             {"1T", "\"size\":1099511627776,"},
                                             {"1PB", "\"size\":1000000000000000,"},
                                             {"1PiB", "\"size\":1125899906842624,"},
                                             {"9EB", "\"size\":9000000000000000000,"},
                                             {"7E", "\"size\":8070450532247928832,"}}) {
    SCOPED_TRACE(pszSize);
    const Outcome outcome =
        RunCli({"--verify", "--output", dir.Path("one.bin"), "--size", pszSize, "--mode", "fill", "--json"});
    EXPECT_EQ(outcome.nStatus, 4) << outcome.strErr;
    EXPECT_NE(outcome.strOut.find(pszReported), std::string::npos) << outcome.strOut;
  }
}

TEST_F(CommandLineTest, ExistingOutputNeedsOverwriteWithoutATerminal) {
  dir.Write("out.bin", "keep me");
  const Outcome refused = RunCli({"--output", Out(), "--size", "4", "--mode", "fill"});
  EXPECT_EQ(refused.nStatus, 1);
  EXPECT_NE(refused.strErr.find("生成ﾌｧｲﾙが既に存在します。"), std::string::npos);
  EXPECT_EQ(TempDir::Read(Out()), "keep me");
  const Outcome replaced = RunCli({"--output", Out(), "--size", "4", "--mode", "fill", "--overwrite", "--quiet"});
  EXPECT_EQ(replaced.nStatus, 0);
  EXPECT_EQ(replaced.strErr, "") << "--quiet leaves standard error empty on success";
  EXPECT_EQ(TempDir::Read(Out()), std::string(4, '\0'));
}

TEST_F(CommandLineTest, FileErrorExitsTwo) {
  const Outcome outcome = RunCli({"--output", dir.Path("missing/out.bin"), "--size", "4"});
  EXPECT_EQ(outcome.nStatus, 2);
  // The name that is really missing: the folder, not the file that would be in it.
  EXPECT_NE(outcome.strErr.find(dir.Path("missing") + " "), std::string::npos) << outcome.strErr;
}

TEST_F(CommandLineTest, SameSeedMakesTheSameFile) {
  ASSERT_EQ(RunCli({"--output", Out(), "--size", "100000", "--mode", "random", "--seed", "7"}).nStatus, 0);
  const std::string strFirst = TempDir::Read(Out());
  ASSERT_EQ(RunCli({"--output", Out(), "--size", "100000", "--mode", "random", "--seed", "7", "--overwrite"}).nStatus,
            0);
  EXPECT_TRUE(strFirst == TempDir::Read(Out()));
  ASSERT_EQ(RunCli({"--output", Out(), "--size", "100000", "--mode", "random", "--seed", "8", "--overwrite"}).nStatus,
            0);
  EXPECT_FALSE(strFirst == TempDir::Read(Out()));
}

// Runs given no seed, one right after another (in the same second), draw different seeds: files
// and sets are different, and each report names the seed that makes its own again.
TEST_F(CommandLineTest, RunsGivenNoSeedDifferAndNameTheirOwn) {
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    const std::string strOut = dir.Path(std::to_string(i) + ".bin");
    const Outcome made = RunCli({"--output", strOut, "--size", "1M", "--mode", "random"});
    ASSERT_EQ(made.nStatus, 0) << made.strErr;
    const size_t nSeed = made.strErr.find(", seed ");
    ASSERT_NE(nSeed, std::string::npos) << made.strErr;
    const std::string strSeed = made.strErr.substr(nSeed + 7, made.strErr.find(',', nSeed + 7) - (nSeed + 7));
    EXPECT_EQ(RunCli({"--verify", "--output", strOut, "--size", "1M", "--mode", "random", "--seed", strSeed}).nStatus,
              0)
        << strSeed;
    files.push_back(TempDir::Read(strOut));
    for (int j = 0; j < i; ++j) EXPECT_FALSE(files[j] == files[i]) << "files " << j << " and " << i;
  }
  std::vector<std::string> manifests;
  for (int i = 0; i < 2; ++i) {
    const std::string strSet = dir.Path(std::to_string(i) + ".set");
    const Outcome made = RunCli({"--tree", strSet, "--files", "4", "--size", "1K-8K", "--mode", "random", "--quiet"});
    ASSERT_EQ(made.nStatus, 0) << made.strErr;
    manifests.push_back(TempDir::Read(strSet + "/korvane-set.tsv"));
  }
  EXPECT_NE(manifests[0], manifests[1]);
}

// KORVANE_RANDOM_LEVEL chooses the vector code that draws, never the bytes: every level makes and
// verifies the same file, text only and shaped too, across the blocks; a name of no level is bad
// usage.
TEST_F(CommandLineTest, EveryRandomLevelMakesTheSameBytes) {
  const auto runAt = [](const char* pszLevel, std::vector<std::string> args) {
    CliProcess::Launch launch;
    launch.env = {{"KORVANE_RANDOM_LEVEL", pszLevel}};
    CliProcess cli(std::move(args), launch);
    return cli.Finish();
  };
  const std::vector<std::vector<std::string>> kinds = {
      {}, {"--text-only"}, {"--compress-ratio", "3", "--dedupe-ratio", "2"}, {"--compress-ratio", "6"}};
  for (const std::vector<std::string>& kind : kinds) {
    SCOPED_TRACE(kind.empty() ? "any bytes" : kind.front());
    std::vector<std::string> content = {"-m", "random", "--seed", "5", "-s", "300007"};
    content.insert(content.end(), kind.begin(), kind.end());
    std::vector<std::string> make = {"-o", Out(), "-y", "-q"};
    make.insert(make.end(), content.begin(), content.end());
    ASSERT_EQ(RunCli(make).nStatus, 0);
    const std::string strBest = TempDir::Read(Out());
    for (const char* pszLevel : {"avx512", "avx2", "ssse3", "portable"}) {
      SCOPED_TRACE(pszLevel);
      ASSERT_EQ(runAt(pszLevel, make).nStatus, 0);
      EXPECT_TRUE(TempDir::Read(Out()) == strBest);
      std::vector<std::string> verify = {"--verify", "-o", Out()};
      verify.insert(verify.end(), content.begin(), content.end());
      EXPECT_EQ(runAt(pszLevel, verify).nStatus, 0);
    }
  }
  const Outcome unknown = runAt("avx3", {"-o", Out(), "-s", "10", "-m", "random", "-y"});
  EXPECT_EQ(unknown.nStatus, 64);
  EXPECT_EQ(unknown.strErr, "korvane-cli: KORVANE_RANDOM_LEVEL: 'avx3' is none of avx512, avx2, ssse3, portable\n");
}

TEST_F(CommandLineTest, InterruptCancelsAndDeletesUnlessKeepPartial) {
  for (const bool bKeep : {false, true}) {
    SCOPED_TRACE(bKeep);
    std::vector<std::string> args = {"--output", Out(),    "--size",      "2147483647",
                                     "--mode",   "random", "--text-only", "--overwrite"};
    if (bKeep) args.push_back("--keep-partial");
    // Ctrl+C once the run is writing: a signal before its handler is in place would only kill it.
    CliProcess cli(args);
    ASSERT_TRUE(cli.WaitForFile(Out(), 1));
    cli.Signal(SIGINT);
    const Outcome outcome = cli.Finish();
    EXPECT_EQ(outcome.nStatus, 3) << outcome.strErr;
    EXPECT_EQ(std::filesystem::exists(Out()), bKeep);
    if (bKeep) {
      EXPECT_EQ(std::filesystem::file_size(Out()), 2147483647u) << "a kept file has its full length";
    }
  }
}

TEST_F(CommandLineTest, UnwritableFolderIsAFileError) {
  // Root may write anywhere a mode allows, but not into sysfs.
  std::string strOutput = "/sys/korvane-test.bin";
  if (geteuid() != 0) {
    std::filesystem::create_directory(dir.Path("locked"));
    chmod(dir.Path("locked").c_str(), 0500);
    strOutput = dir.Path("locked/out.bin");
  }
  const Outcome outcome = RunCli({"--output", strOutput, "--size", "4"});
  EXPECT_EQ(outcome.nStatus, 2);
  EXPECT_NE(outcome.strErr.find("ﾌｧｲﾙ " + strOutput + " にｱｸｾｽできません。"), std::string::npos) << outcome.strErr;
  EXPECT_FALSE(std::filesystem::exists(strOutput));
}

TEST_F(CommandLineTest, FullDiskIsReportedAtSizingAndNothingIsLeft) {
  const std::string strDisk = dir.Path("disk");
  std::filesystem::create_directory(strDisk);
  if (geteuid() != 0 || mount("tmpfs", strDisk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  }
  const Outcome outcome = RunCli({"--output", strDisk + "/out.bin", "--size", "1M", "--mode", "fill"});
  const bool bLeft = std::filesystem::exists(strDisk + "/out.bin");
  umount(strDisk.c_str());
  EXPECT_EQ(outcome.nStatus, 2);
  EXPECT_NE(outcome.strErr.find("ﾃﾞｨｽｸがいっぱいのため"), std::string::npos) << outcome.strErr;
  EXPECT_FALSE(bLeft);
}

}  // namespace
