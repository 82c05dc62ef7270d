#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace {

using Args = std::vector<std::string>;

// Content options of every mode, with record layouts that cross the 64 KiB blocks.
struct Content {
  const char* pszName;
  Args args;
};

class VerifyAndStreamTest : public ::testing::Test {
 protected:
  VerifyAndStreamTest() {
    dir.Write("in.bin", "0123456789abcdefghijklmnopqrstuvwxyz\x01\x02");
    contents = {
        {"undefined", {"-m", "undefined"}},
        {"undefined with records", {"-m", "undefined", "--line-breaks", "--sequence-numbers", "--record-length", "10"}},
        {"fill space", {"-m", "fill", "--fill", "space"}},
        {"random", {"-m", "random", "--seed", "11"}},
        {"random text-only in lines",
         {"-m", "random", "--text-only", "--seed", "12", "--line-breaks", "--sequence-numbers", "--record-length", "78",
          "--sequence-position", "72", "--sequence-length", "6"}},
        {"random ASCII text in numbered lines",
         {"--text-only=ascii", "--seed", "14", "--line-breaks", "--sequence-numbers", "--record-length", "78",
          "--sequence-position", "72", "--sequence-length", "6"}},
        {"repeat with numbers",
         {"-m", "repeat", "-i", dir.Path("in.bin"), "--sequence-numbers", "--record-length", "32767",
          "--sequence-position", "32000", "--sequence-length", "767"}},
        {"random shaped in numbered lines",
         {"--seed", "13", "--compress-ratio", "3", "--dedupe-ratio", "2", "--dedupe-unit", "8K", "--line-breaks",
          "--sequence-numbers", "--record-length", "1000", "--sequence-length", "7"}},
    };
  }
  std::string Out() const { return dir.Path("out.bin"); }
  Outcome Make(const Args& content, const std::string& strSize) {
    return RunCli(Joined({"-o", Out(), "-s", strSize, "-y"}, content));
  }
  Outcome Verify(const Args& content, const std::string& strSize, Redirect redirect = {}) {
    return RunCli(Joined({"--verify", "-o", redirect.pszStdin ? "-" : Out(), "-s", strSize}, content), redirect);
  }

  TempDir dir;
  std::vector<Content> contents;
};

TEST_F(VerifyAndStreamTest, MadeFilesVerifyInEveryMode) {
  for (const Content& c : contents) {
    SCOPED_TRACE(c.pszName);
    ASSERT_EQ(Make(c.args, "300001").nStatus, 0);
    const Outcome outcome = Verify(c.args, "300001");
    EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
    const bool bUndefined = c.args[1] == "undefined";
    const bool bRecords = std::find(c.args.begin(), c.args.end(), "--line-breaks") != c.args.end();
    const std::string strReport =
        !bUndefined ? "korvane-cli: " + Out() + " is as expected: 300001 bytes, "
        : bRecords
            ? "korvane-cli: " + Out() +
                  " is as expected in the numbers and line breaks of its records: 300001 "
                  "bytes, undefined, "
            : "korvane-cli: " + Out() + " has the expected length, 300001 bytes; undefined content is not compared";
    EXPECT_NE(outcome.strErr.find(strReport), std::string::npos) << outcome.strErr;
    EXPECT_EQ(std::count(outcome.strErr.begin(), outcome.strErr.end(), '\n'), 1) << "one line";
  }
}

TEST_F(VerifyAndStreamTest, SuccessReportNamesTheSeedThatMakesTheFileAgain) {
  const Outcome made = Make({"-m", "random"}, "100000");
  ASSERT_EQ(made.nStatus, 0);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(made.strErr, match,
                                std::regex("^ﾌｧｲﾙを生成しました｡ 100000 bytes, random, seed ([0-9]+), [0-9.]+ s, "
                                           "[0-9.]+ [MG]iB/s\n$")))
      << made.strErr;
  const std::string strSeed = match[1];
  EXPECT_EQ(Verify({"-m", "random", "--seed", strSeed}, "100000").nStatus, 0);
  const Outcome other = Verify({"-m", "random", "--seed", std::to_string(std::stoll(strSeed) + 1)}, "100000");
  EXPECT_EQ(other.nStatus, 4);
  EXPECT_NE(other.strErr.find(" differs at offset "), std::string::npos) << other.strErr;
}

TEST_F(VerifyAndStreamTest, SuccessReportNamesTheRatiosAskedForAndThoseBuilt) {
  const Outcome made =
      Make({"--seed", "5", "--compress-ratio", "2.5", "--dedupe-ratio", "4", "--dedupe-unit", "64K"}, "1000000");
  ASSERT_EQ(made.nStatus, 0) << made.strErr;
  EXPECT_TRUE(std::regex_match(
      made.strErr, std::regex("ﾌｧｲﾙを生成しました｡ 1000000 bytes, random, seed 5, compress 2.5:1, dedupe 4:1 "
                              "in 64K blocks, [0-9.]+ s, [0-9.]+ [MG]iB/s\n"
                              "korvane-cli: content built to compress 2.50:1 \\(1606 random bytes in every 4 "
                              "KiB, the rest copies of them\\) and dedupe 3.20:1 \\(5 of 16 64K blocks "
                              "distinct\\)\n")))
      << made.strErr;
  const Outcome large = RunCli({"-o", "-", "-s", "1", "--dedupe-ratio", "1000000", "--dedupe-unit", "1M"});
  EXPECT_NE(large.strErr.find(", dedupe 1000000:1 in 1M blocks, "), std::string::npos) << large.strErr;
  const Outcome zeros = RunCli({"-o", "-", "-s", "4096", "--compress-ratio", "8", "--compress-with", "zeros"});
  EXPECT_EQ(zeros.nStatus, 0) << zeros.strErr;
  EXPECT_NE(zeros.strErr.find(", compress 8:1 with zeros, "), std::string::npos) << zeros.strErr;
  EXPECT_NE(zeros.strErr.find("\nkorvane-cli: content built to compress 8.00:1 (480 random bytes in every 4 KiB, the "
                              "rest zeros)\n"),
            std::string::npos)
      << zeros.strErr;
}

// The second line counts what the file holds: a cut last block is distinct, and records make
// blocks distinct where they hold numbers of their own, or are said not to be counted.
TEST_F(VerifyAndStreamTest, TheBuiltLineCountsTheCutLastBlockAndTheRecords) {
  const struct {
    const char* pszName;
    Args args;
    const char* pszSize;
    const char* pszLine;
    std::uint64_t nMeasured;  // distinct 4 KiB blocks of the file made
  } cases[] = {
      {"a cut last block", {}, "4097", "dedupe 1.00:1 (2 of 2 4K blocks distinct)\n", 2},
      {"a number every 78 bytes",
       {"--sequence-numbers", "--line-breaks", "--record-length", "76", "--sequence-position", "68",
        "--sequence-length", "8"},
       "32M",
       " under the records and dedupe 1.00:1 (8192 of 8192 4K blocks distinct: each holds a sequence number of its "
       "own)\n",
       8192},
      {"line breaks at the same places in every block",
       {"--line-breaks", "--record-length", "2046"},
       "32M",
       " under the records and dedupe 2.00:1 (4096 of 8192 4K blocks distinct, each with its line breaks at the same "
       "places)\n",
       4096},
      {"numbers that wrap",
       {"--sequence-numbers", "--record-length", "100", "--sequence-length", "2"},
       "32M",
       " under the records and dedupe 2.00:1 (4096 of 8192 4K blocks distinct under the records, which are not "
       "counted)\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const Outcome made =
        Make(Joined({"--seed", "5", "--compress-ratio", "3", "--dedupe-ratio", "2"}, c.args), c.pszSize);
    ASSERT_EQ(made.nStatus, 0) << made.strErr;
    EXPECT_TRUE(made.strErr.ends_with(c.pszLine)) << made.strErr;
    if (c.nMeasured == 0) continue;
    const std::string strFile = TempDir::Read(Out());
    std::set<std::string> blocks;
    for (size_t i = 0; i < strFile.size(); i += 4096) blocks.insert(strFile.substr(i, 4096));
    EXPECT_EQ(blocks.size(), c.nMeasured);
  }
}

// A content profile read from a sample makes content that verifies, streams and fills a set as
// any other, the same bytes for every job count and part; the sample is never written.
TEST_F(VerifyAndStreamTest, ContentFromAProfileVerifiesStreamsAndMakesSets) {
  std::string strSample;
  for (int i = 0; strSample.size() < (3 << 20); ++i) {
    strSample += "entry " + std::to_string(i * 31 % 1009) + "\tvalue " + std::to_string(i % 17) + "\n";
  }
  std::filesystem::create_directory(dir.Path("sample"));
  dir.Write("sample/notes.txt", strSample);
  const std::string strProfile = dir.Path("text.profile");
  const Outcome scanned =
      RunCli({"--scan-content", dir.Path("sample"), "--content-out", strProfile, "--sample-size", "2M"});
  ASSERT_EQ(scanned.nStatus, 0) << scanned.strErr;
  EXPECT_NE(scanned.strErr.find("scanned " + dir.Path("sample") + ": 2097152 of 3"), std::string::npos)
      << scanned.strErr;
  EXPECT_TRUE(TempDir::Read(dir.Path("sample/notes.txt")) == strSample);
  const Args content = {"--content", strProfile, "--seed", "9"};
  // Several batches, drawn ahead on other threads, against one content read in order.
  ASSERT_EQ(Make(content, "5000003").nStatus, 0);
  EXPECT_EQ(Verify(content, "5000003").nStatus, 0);
  const Outcome streamed = RunCli(Joined({"-o", "-", "-s", "5000003"}, content));
  EXPECT_TRUE(streamed.strOut == TempDir::Read(Out()));
  std::string strChanged = TempDir::Read(Out());
  strChanged[777777] ^= 1;
  dir.Write("out.bin", strChanged);
  const Outcome changed = Verify(content, "5000003");
  EXPECT_EQ(changed.nStatus, 4);
  EXPECT_NE(changed.strErr.find("differs at offset 777777"), std::string::npos) << changed.strErr;
  std::string strFirst;
  for (const char* pszJobs : {"1", "5"}) {
    SCOPED_TRACE(pszJobs);
    std::filesystem::remove_all(dir.Path("set"));
    const Outcome made =
        RunCli(Joined({"--tree", dir.Path("set"), "--files", "9", "--size", "1-300K", "-j", pszJobs, "-q"}, content));
    ASSERT_EQ(made.nStatus, 0) << made.strErr;
    std::string strSet;
    for (int i = 0; i < 9; ++i) strSet += TempDir::Read(dir.Path("set/" + std::to_string(i)));
    if (strFirst.empty()) strFirst = strSet;
    EXPECT_TRUE(strSet == strFirst) << "the same bytes for every job count";
    EXPECT_NE(TempDir::Read(dir.Path("set/korvane-set.tsv")).find("\t--content=" + strProfile), std::string::npos);
    // The profile lies outside the set, where its manifest's is never read: it is named.
    EXPECT_EQ(RunCli({"--verify", "--tree", dir.Path("set"), "-j", "3", "--content", strProfile}).nStatus, 0);
  }
  const struct {
    Args args;
    int nStatus;
    const char* pszError;
  } refused[] = {
      {{"-o", Out(), "-s", "1", "-y", "--content", strProfile, "--compress-ratio", "2"},
       64,
       "--compress-ratio cannot be used with --content: the profile shapes the content"},
      {{"-o", Out(), "-s", "1", "-y", "--content", dir.Path("sample/notes.txt")},
       1,
       "notes.txt: not a content profile this program reads: line 1: not a content profile"},
      {{"--scan-content", dir.Path("sample"), "--content-out", dir.Path("sample/p")}, 1, "sample/p: inside "},
      {{"--scan-content", dir.Path("sample")}, 64, "missing --content-out for --scan-content"},
      {{"--scan-content", dir.Path("sample"), "--content-out", strProfile, "--sample-size", "100K"},
       64,
       "--sample-size takes 1M or more"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.pszError);
    const Outcome outcome = RunCli(c.args);
    EXPECT_EQ(outcome.nStatus, c.nStatus) << outcome.strErr;
    EXPECT_NE(outcome.strErr.find(c.pszError), std::string::npos) << outcome.strErr;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("sample/p")));
}

// The byte at nOffset of the file, as the report shows it.
std::string ShownByte(unsigned char ch) {
  char sz[16];
  std::snprintf(sz, sizeof sz, ch >= 0x20 && ch < 0x7F ? "0x%02X '%c'" : "0x%02X", ch, ch);
  return sz;
}

TEST_F(VerifyAndStreamTest, DifferencesAreReportedWithExitFour) {
  const Args content = contents[4].args;  // text-only random in 80-byte numbered lines
  ASSERT_EQ(Make(content, "1000000").nStatus, 0);
  const std::string strGood = TempDir::Read(Out());

  std::string strChanged = strGood;
  strChanged[5045] = '\x7f';
  dir.Write("out.bin", strChanged);
  Outcome outcome = Verify(content, "1000000");
  EXPECT_EQ(outcome.nStatus, 4);
  EXPECT_EQ(outcome.strErr, "korvane-cli: " + Out() + " differs at offset 5045 (record 64, offset 5 in it): expected " +
                                ShownByte(static_cast<unsigned char>(strGood[5045])) + ", found 0x7F\n");

  dir.Write("out.bin", strGood.substr(0, 999'999));
  outcome = Verify(content, "1000000");
  EXPECT_EQ(outcome.nStatus, 4);
  EXPECT_EQ(outcome.strErr,
            "korvane-cli: " + Out() +
                " differs in length: expected 1000000 bytes, found 999999; the bytes both have match\n");

  outcome = Verify(content, "1000000", {nullptr, nullptr, "/dev/null"});
  EXPECT_EQ(outcome.nStatus, 4) << "standard input, empty";
  EXPECT_NE(outcome.strErr.find("(standard input) differs in length: expected 1000000 bytes, found 0"),
            std::string::npos)
      << outcome.strErr;
}

// Text of several batches, which levels below AVX-512 draw on several threads: at every level the
// file is the one of the widest level, it verifies, a stream of it is the file, and a changed byte
// is found where it lies.
TEST_F(VerifyAndStreamTest, TextOfSeveralBatchesIsTheSameAtEveryLevel) {
  const auto runAt = [](const char* pszLevel, const Args& args, Redirect redirect = {}) {
    CliProcess::Launch launch;
    launch.env = {{"KORVANE_RANDOM_LEVEL", pszLevel}};
    launch.redirect = redirect;
    return CliProcess(args, launch).Finish();
  };
  const std::string strSize = "3500007";  // ends inside a block of the fourth batch
  const Args text = {"-m", "random", "--text-only", "--seed", "21", "-s", strSize};
  const Args make = Joined({"-o", Out(), "-y", "-q"}, text);
  ASSERT_EQ(runAt("avx512", make).nStatus, 0);
  const std::string strWidest = TempDir::Read(Out());
  constexpr size_t kChanged = 2'222'223;
  for (const char* pszLevel : {"avx2", "ssse3", "portable"}) {
    SCOPED_TRACE(pszLevel);
    ASSERT_EQ(runAt(pszLevel, make).nStatus, 0);
    const std::string strMade = TempDir::Read(Out());
    EXPECT_TRUE(strMade == strWidest);
    EXPECT_EQ(runAt(pszLevel, Joined({"--verify", "-o", Out()}, text)).nStatus, 0);
    const Outcome streamed = runAt(pszLevel, Joined({"-o", "-", "-q"}, text));
    EXPECT_EQ(streamed.nStatus, 0) << streamed.strErr;
    EXPECT_TRUE(streamed.strOut == strWidest);
    std::string strChanged = strMade;
    strChanged[kChanged] = '\x01';
    dir.Write("out.bin", strChanged);
    const Outcome verified = runAt(pszLevel, Joined({"--verify", "-o", Out()}, text));
    EXPECT_EQ(verified.nStatus, 4);
    EXPECT_EQ(verified.strErr, "korvane-cli: " + Out() + " differs at offset 2222223: expected " +
                                   ShownByte(static_cast<unsigned char>(strMade[kChanged])) + ", found 0x01\n");
  }
}

// A stream longer than expected is read only to the first byte past the expected length: one
// that never ends is told apart as soon as that byte comes.
TEST_F(VerifyAndStreamTest, AStreamLongerThanExpectedEndsTheComparisonAtTheFirstByteBeyond) {
  struct Case {
    const char* pszName;
    Args content;
    const char* pszStdin;
    const char* pszAfter;  // what the report says after the lengths
  };
  const std::string strLonger = dir.Write("longer.bin", std::string(1001, ' '));
  const Case cases[] = {
      {"zeros without end, fill", {"-m", "fill"}, "/dev/zero", "; the bytes both have match"},
      {"zeros without end, undefined", {"-m", "undefined"}, "/dev/zero", ""},
      {"random bytes without end, undefined", {"-m", "undefined"}, "/dev/urandom", ""},
      {"a byte more, fill space", {"-m", "fill", "-f", "space"}, strLonger.c_str(), "; the bytes both have match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CliProcess::Launch launch;
    launch.redirect.pszStdin = c.pszStdin;
    CliProcess cli(Joined({"--verify", "-o", "-", "-s", "1000"}, c.content), launch);
    ASSERT_TRUE(cli.EndsWithin(std::chrono::seconds(20)));
    const Outcome outcome = cli.Finish();
    EXPECT_EQ(outcome.nStatus, 4);
    EXPECT_EQ(outcome.strErr,
              std::string("korvane-cli: (standard input) differs in length: expected 1000 bytes, found more") +
                  c.pszAfter + "\n");
  }
}

TEST_F(VerifyAndStreamTest, VerifyRefusalsAndUnreadableFiles) {
  struct Case {
    Args args;
    int nStatus;
    std::string strMessage;
  };
  const Case cases[] = {
      {{"--verify", "-o", Out(), "-s", "10", "-m", "random"}, 64, "--verify of random content needs --seed"},
      {{"--verify", "-o", Out(), "-s", "10", "--text-only"}, 64, "--verify of random content needs --seed"},
      {{"--verify", "-o", Out(), "-s", "10", "-m", "fill"}, 2, Out()},
      {{"--verify", "-o", dir.Root().string(), "-s", "10", "-m", "fill"}, 2, dir.Root().string()},
      {{"--verify", "-o", Out(), "-s", "0", "-m", "fill"}, 1, "--size: ﾌｧｲﾙｻｲｽﾞは1～"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strMessage);
    const Outcome outcome = RunCli(c.args);
    EXPECT_EQ(outcome.nStatus, c.nStatus);
    EXPECT_NE(outcome.strErr.find(c.strMessage), std::string::npos) << outcome.strErr;
    EXPECT_FALSE(std::filesystem::exists(Out())) << "verify writes nothing";
  }
}

TEST_F(VerifyAndStreamTest, StandardOutputHoldsTheFileByteForByteAndVerifiesAtTheOtherEnd) {
  for (const Content& c : contents) {
    SCOPED_TRACE(c.pszName);
    ASSERT_EQ(Make(c.args, "300001").nStatus, 0);
    const Outcome streamed = RunCli(Joined({"-o", "-", "-s", "300001"}, c.args));
    EXPECT_EQ(streamed.nStatus, 0) << streamed.strErr;
    EXPECT_TRUE(streamed.strOut == TempDir::Read(Out()));
    EXPECT_NE(streamed.strErr.find("korvane-cli: wrote to standard output: 300001 bytes, "), std::string::npos)
        << streamed.strErr;
    const std::string strStreamed = dir.Write("streamed.bin", streamed.strOut);
    const Outcome verified = Verify(c.args, "300001", {nullptr, nullptr, strStreamed.c_str()});
    EXPECT_EQ(verified.nStatus, 0) << verified.strErr;
  }
}

struct WriterOptions {
  bool bNonBlocking = false;  // the pipe's writing end
  bool bCaptureErrors = false;
};

// korvane-cli writing to a pipe of the test's, standard error to /dev/null or captured.
struct Writer {
  pid_t pid = -1;
  int fdRead = -1;
  int fdErr = -1;

  explicit Writer(Args args, WriterOptions options = {}) {
    args.insert(args.begin(), KORVANE_CLI);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fds[2];
    int errFds[2];
    if (pipe(fds) != 0 || pipe(errFds) != 0) return;
    if (options.bNonBlocking) fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    pid = fork();
    if (pid == 0) {
      dup2(open("/dev/null", O_RDWR), STDIN_FILENO);
      dup2(fds[1], STDOUT_FILENO);
      dup2(options.bCaptureErrors ? errFds[1] : open("/dev/null", O_RDWR), STDERR_FILENO);
      close(fds[0]);
      close(errFds[0]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    close(errFds[1]);
    fdRead = fds[0];
    if (options.bCaptureErrors) {
      fdErr = errFds[0];
    } else {
      close(errFds[0]);
    }
  }
  // Standard error to its end, once the process has ended.
  std::string Errors() {
    std::string strErr;
    char buffer[4096];
    for (ssize_t n; fdErr >= 0 && (n = read(fdErr, buffer, sizeof buffer)) > 0;)
      strErr.append(buffer, static_cast<size_t>(n));
    return strErr;
  }
  // The exit status, or -1 when the process has not ended within nSeconds (it is then killed).
  int Wait(int nSeconds) {
    for (int i = 0; i < nSeconds * 100; ++i) {
      int nWait = 0;
      if (waitpid(pid, &nWait, WNOHANG) == pid) return WIFEXITED(nWait) ? WEXITSTATUS(nWait) : 128 + WTERMSIG(nWait);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  ~Writer() {
    if (fdRead >= 0) close(fdRead);
    if (fdErr >= 0) close(fdErr);
  }
};

// Content of one byte throughout goes to a pipe by loaning it pages, and so does a short input
// repeated, from where it lies laid out; anything else by copy: each way ends alike.
std::vector<Args> LentAndCopied(const TempDir& dir) {
  return {{"-m", "fill"}, {"-m", "random", "--seed", "3"}, {"-m", "repeat", "-i", dir.Path("in.bin")}};
}

TEST_F(VerifyAndStreamTest, AReaderThatStopsEndsTheRunAtOnceWithStatus141) {
  for (const Args& content : LentAndCopied(dir)) {
    SCOPED_TRACE(content[1]);
    Writer writer(Joined({"-o", "-", "-s", "1T"}, content));
    char buffer[100];
    size_t nGot = 0;
    while (nGot < sizeof buffer) {
      const ssize_t n = read(writer.fdRead, buffer + nGot, sizeof buffer - nGot);
      ASSERT_GT(n, 0);
      nGot += static_cast<size_t>(n);
    }
    close(writer.fdRead);
    writer.fdRead = -1;
    EXPECT_EQ(writer.Wait(5), 141);
  }
}

TEST_F(VerifyAndStreamTest, InterruptEndsAStreamWithThreeEvenWhenNobodyReads) {
  for (const Args& content : LentAndCopied(dir)) {
    SCOPED_TRACE(content[1]);
    Writer writer(Joined({"-o", "-", "-s", "1T"}, content));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pipe is full by then
    kill(writer.pid, SIGINT);
    EXPECT_EQ(writer.Wait(5), 3);
  }
}

// A full pipe that does not wait for its reader is a failure of the run, as a write to it is.
TEST_F(VerifyAndStreamTest, AFullNonBlockingPipeIsAFileError) {
  for (const Args& content : LentAndCopied(dir)) {
    SCOPED_TRACE(content[1]);
    Writer writer(Joined({"-o", "-", "-s", "10M"}, content), {.bNonBlocking = true, .bCaptureErrors = true});
    EXPECT_EQ(writer.Wait(5), 2);
    EXPECT_EQ(writer.Errors(),
              "korvane-cli: ﾌｧｲﾙ (standard output) は他のﾌﾟﾛｸﾞﾗﾑが使用中です。 (Resource temporarily unavailable)\n");
  }
}

// Lengths about a page and about the pipe's widened capacity, with a reader that takes 4 KiB at a
// time, so that loans fill the pipe and come back short; records over fill are copied.
TEST_F(VerifyAndStreamTest, AStreamIntoAPipeIsTheFileAtLengthsAboutAPageAndThePipe) {
  const Args contents[] = {{"-m", "fill"},
                           {"-m", "fill", "--fill", "space"},
                           {"-m", "undefined"},
                           {"-m", "fill", "--fill", "space", "--line-breaks", "--sequence-numbers", "--record-length",
                            "78", "--sequence-length", "6"}};
  const char* const sizes[] = {"1", "4095", "4097", "65537", "1048575", "1048576", "1048577", "3149825"};
  for (const Args& content : contents) {
    for (const char* pszSize : sizes) {
      SCOPED_TRACE(testing::Message() << content.back() << ", " << pszSize << " bytes");
      ASSERT_EQ(Make(content, pszSize).nStatus, 0);
      const Outcome streamed = RunCli(Joined({"-o", "-", "-s", pszSize, "-q"}, content));
      EXPECT_EQ(streamed.nStatus, 0) << streamed.strErr;
      EXPECT_EQ(streamed.strOut.size(), std::stoul(pszSize));
      EXPECT_TRUE(streamed.strOut == TempDir::Read(Out()));
    }
  }
}

// Runs korvane-cli with standard output or standard input on a terminal of its own (the other
// on /dev/null); what it printed there.
Outcome RunOnTerminal(Args args, std::string& strScreen, int fdOnTerminal = STDOUT_FILENO) {
  args.insert(args.begin(), KORVANE_CLI);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int fdMaster = -1;
  int fdSlave = -1;
  if (openpty(&fdMaster, &fdSlave, nullptr, nullptr, nullptr) != 0) return {};
  int errPipe[2];
  if (pipe(errPipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    const int fdNull = open("/dev/null", O_RDWR);
    dup2(fdOnTerminal == STDIN_FILENO ? fdSlave : fdNull, STDIN_FILENO);
    dup2(fdOnTerminal == STDOUT_FILENO ? fdSlave : fdNull, STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(fdMaster);
    alarm(10);  // a run that waits on the terminal fails instead of hanging the test
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fdSlave);
  close(errPipe[1]);
  Outcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) > 0;)
    outcome.strErr.append(buffer, static_cast<size_t>(n));
  int nWait = 0;
  waitpid(pid, &nWait, 0);
  outcome.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
  pollfd fd = {fdMaster, POLLIN, 0};
  while (poll(&fd, 1, 100) > 0) {
    const ssize_t n = read(fdMaster, buffer, sizeof buffer);
    if (n <= 0) break;
    strScreen.append(buffer, static_cast<size_t>(n));
  }
  close(fdMaster);
  close(errPipe[0]);
  return outcome;
}

TEST_F(VerifyAndStreamTest, ATerminalTakesOnlyPrintableContent) {
  dir.Write("text.txt", "line\tone\r\n");
  struct Case {
    Args args;
    const char* pszSize;
    int nStatus;
  };
  const Case cases[] = {
      {{"-m", "random", "--seed", "1"}, "10", 64},
      {{"-m", "fill"}, "10", 64},
      {{"-m", "undefined"}, "10", 64},
      {{"-m", "repeat", "-i", dir.Path("in.bin")}, "37", 64},  // its 37th byte is a control byte
      {{"-m", "fill", "--fill", "zero", "--line-breaks", "--record-length", "4"}, "10", 0},
      {{"-m", "random", "--text-only", "--seed", "1"}, "10", 0},
      {{"-m", "repeat", "-i", dir.Path("text.txt")}, "30", 0},
      {{"-m", "repeat", "-i", dir.Path("in.bin")}, "36", 0},  // the control bytes lie beyond the size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.pszSize);
    std::string strScreen;
    const Outcome outcome = RunOnTerminal(Joined({"-o", "-", "-s", c.pszSize}, c.args), strScreen);
    EXPECT_EQ(outcome.nStatus, c.nStatus) << outcome.strErr;
    if (c.nStatus == 0) {
      EXPECT_FALSE(strScreen.empty());
      continue;
    }
    EXPECT_TRUE(strScreen.empty()) << "nothing reaches the terminal";
    EXPECT_EQ(outcome.strErr,
              "korvane-cli: --output -: standard output is a terminal, and this content is not printable; redirect "
              "it\nTry 'korvane-cli --help' for more information.\n");
  }
}

TEST_F(VerifyAndStreamTest, VerifyingStandardInputRefusesATerminalAtOnce) {
  std::string strScreen;
  const Outcome outcome = RunOnTerminal({"--verify", "-o", "-", "-s", "10", "-m", "fill"}, strScreen, STDIN_FILENO);
  EXPECT_EQ(outcome.nStatus, 64);
  EXPECT_EQ(outcome.strErr,
            "korvane-cli: --verify --output -: standard input is a terminal; give the file on standard input or by "
            "name\nTry 'korvane-cli --help' for more information.\n");
  // A file by name is read whatever standard input is.
  ASSERT_EQ(Make({"-m", "fill"}, "10").nStatus, 0);
  EXPECT_EQ(RunOnTerminal({"--verify", "-o", Out(), "-s", "10", "-m", "fill"}, strScreen, STDIN_FILENO).nStatus, 0);
}

TEST_F(VerifyAndStreamTest, SizeTheFileSystemCannotHoldIsAFileErrorAtSizing) {
  const Outcome outcome = Make({"-m", "fill"}, "8388607T");
  EXPECT_EQ(outcome.nStatus, 2);
  // ext4 refuses the length; tmpfs takes it and finds no room for it.
  const bool bTooLarge = outcome.strErr.find("ﾌｧｲﾙ " + Out() + " が大きすぎます。") != std::string::npos;
  const bool bFull = outcome.strErr.find("ﾃﾞｨｽｸがいっぱいのため、ﾌｧｲﾙ " + Out()) != std::string::npos;
  EXPECT_TRUE(bTooLarge || bFull) << outcome.strErr;
  EXPECT_FALSE(std::filesystem::exists(Out()));
}

}  // namespace
