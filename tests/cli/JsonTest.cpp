#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

// --json read back with a JSON parser, for every outcome of a file and of a set: one object on
// one line, with exactly the members the man page lists for that outcome, whatever the names hold.

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Keys = std::set<std::string>;

const Keys kFile = {"run", "file", "size", "mode", "seed", "seconds", "bytes_per_second", "outcome"};
const Keys kSet = {"run",  "tree", "files", "size_min", "size_max",         "size_spread", "mode",
                   "seed", "jobs", "bytes", "seconds",  "bytes_per_second", "outcome"};
const Keys kSetChecked = {"as_expected", "differ",         "missing",          "unreadable",
                          "not_in_set",  "missing_pieces", "content_compared", "differences"};
const Keys kBadUsage = {"run", "outcome", "message"};

Keys Joined(Keys keys, const Keys& more) {
  keys.insert(more.begin(), more.end());
  return keys;
}

Keys KeysOf(const nlohmann::json& object) {
  Keys keys;
  for (const auto& [strKey, value] : object.items()) keys.insert(strKey);
  return keys;
}

// The one object of standard output, parsed; a failure when it is anything else.
nlohmann::json ObjectOf(const Outcome& outcome) {
  EXPECT_EQ(std::count(outcome.strOut.begin(), outcome.strOut.end(), '\n'), 1) << outcome.strOut;
  nlohmann::json object;
  try {
    object = nlohmann::json::parse(outcome.strOut);
  } catch (const nlohmann::json::exception& e) {
    ADD_FAILURE() << e.what() << " in " << outcome.strOut;
  }
  EXPECT_TRUE(object.is_object()) << outcome.strOut;
  return object;
}

class JsonTest : public ::testing::Test {
 protected:
  std::string Set(const char* pszName = "set") const { return dir.Path(pszName); }
  TempDir dir;
};

TEST_F(JsonTest, EveryOutcomeIsOneObjectWithTheMembersOfTheManPage) {
  const std::string strFile = dir.Path("one.bin");
  ASSERT_EQ(RunCli({"--tree", Set(), "--files", "4", "--size", "1K", "-m", "fill", "-q"}).nStatus, 0);
  std::fstream(Set() + "/2", std::ios::in | std::ios::out | std::ios::binary).seekp(10).put('x');
  ASSERT_EQ(RunCli({"--tree", Set("same"), "--files", "2", "--size", "1K", "-m", "fill", "-q"}).nStatus, 0);
  ASSERT_EQ(RunCli({"--tree", Set("half"), "--files", "4", "--size", "1K", "-m", "fill", "--seed", "3", "--part", "1/2",
                    "-q"})
                .nStatus,
            0);
  const struct {
    const char* pszName;
    Args args;
    int nStatus;
    const char* pszOutcome;
    Keys keys;
  } cases[] = {
      {"a file made", {"-o", strFile, "-s", "100", "-m", "random", "--seed", "9", "-y"}, 0, "completed", kFile},
      {"a file as expected",
       {"--verify", "-o", strFile, "-s", "100", "-m", "random", "--seed", "9"},
       0,
       "as expected",
       Joined(kFile, {"content_compared"})},
      {"a file that differs",
       {"--verify", "-o", strFile, "-s", "100", "-m", "random", "--seed", "8"},
       4,
       "differs",
       Joined(kFile, {"content_compared", "difference", "message"})},
      {"a file refused by its size", {"-o", strFile, "-s", "0", "-y"}, 1, "refused", Joined(kFile, {"message"})},
      {"a file refused by a size it cannot read",
       {"-o", strFile, "-s", "ten", "-y"},
       1,
       "refused",
       Joined(kFile, {"message"})},
      {"a file refused by its input",
       {"-o", strFile, "-s", "10", "-i", dir.Path("none"), "-y"},
       1,
       "refused",
       Joined(kFile, {"message"})},
      {"a file that cannot be made",
       {"-o", dir.Path("none/x"), "-s", "10"},
       2,
       "file error",
       Joined(kFile, {"message"})},
      {"a file that cannot be read",
       {"--verify", "-o", dir.Path("none"), "-s", "1", "-m", "fill"},
       2,
       "file error",
       Joined(kFile, {"message"})},
      {"an unknown option", {"-o", strFile, "--bogus"}, 64, "bad usage", kBadUsage},
      {"an unknown option before --json", {"--bogus", "-o", strFile}, 64, "bad usage", kBadUsage},
      {"a word too many", {"-o", strFile, "-s", "1", "extra"}, 64, "bad usage", kBadUsage},
      {"a set made",
       {"--tree", Set("new"), "--files", "3", "--size", "5-9", "--seed", "1", "--checksums"},
       0,
       "completed",
       Joined(kSet, {"manifest", "checksums"})},
      {"a set as expected", {"--verify", "--tree", Set("same")}, 0, "as expected", Joined(kSet, kSetChecked)},
      {"a set that differs",
       {"--verify", "--tree", Set()},
       4,
       "differs",
       Joined(Joined(kSet, kSetChecked), {"message"})},
      {"a set with a part missing",
       {"--verify", "--tree", Set("half")},
       4,
       "incomplete",
       Joined(Joined(kSet, kSetChecked), {"message"})},
      {"a set refused by its folder",
       {"--tree", Set(), "--files", "3", "--size", "5"},
       1,
       "refused",
       Joined(kSet, {"message"})},
      {"a set without a folder",
       {"--tree", "", "--files", "3", "--size", "5"},
       1,
       "refused",
       Joined(kSet, {"message"})},
      {"a set refused by its size",
       {"--tree", Set("x"), "--files", "3", "--size", "5-"},
       1,
       "refused",
       Joined(kSet, {"message"})},
      {"no set", {"--verify", "--tree", dir.Path("none")}, 2, "incomplete", Joined(kSet, {"message"})},
      {"a set's bad usage", {"--tree", Set("x"), "--files", "0", "--size", "5"}, 64, "bad usage", kBadUsage},
      {"a layout's bad usage",
       {"--tree", Set("x"), "--files", "3", "-s", "1", "--depth", "20", "--width", "10"},
       64,
       "bad usage",
       Joined(kSet, {"message"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    Args args = c.args;
    args.insert(args.begin() + (std::string(c.pszName).ends_with("before --json") ? 1 : 0), "--json");
    const Outcome outcome = RunCli(args);
    EXPECT_EQ(outcome.nStatus, c.nStatus) << outcome.strErr;
    const nlohmann::json object = ObjectOf(outcome);
    if (!object.is_object()) continue;
    EXPECT_EQ(object.value("outcome", ""), c.pszOutcome) << outcome.strOut;
    EXPECT_EQ(KeysOf(object), c.keys) << outcome.strOut;
    if (object.contains("message")) {
      EXPECT_TRUE(object["message"].is_string() && !object["message"].get<std::string>().empty()) << outcome.strOut;
    }
    // Nothing done, no speed.
    if (c.nStatus == 1 || c.nStatus == 64) {
      EXPECT_TRUE(!object.contains("bytes_per_second") || object["bytes_per_second"].is_null()) << outcome.strOut;
    }
  }
}

// Numbers keep every digit they have: the speed is the bytes over the seconds as written.
TEST_F(JsonTest, TheSpeedIsTheBytesOverTheSecondsToTheLastDigit) {
  const Outcome outcome = RunCli({"-o", dir.Path("f.bin"), "-s", "3333333", "-m", "random", "--seed", "1", "--json"});
  ASSERT_EQ(outcome.nStatus, 0) << outcome.strErr;
  const nlohmann::json object = ObjectOf(outcome);
  ASSERT_TRUE(object["seconds"].is_number_float() && object["bytes_per_second"].is_number_float()) << outcome.strOut;
  const double nProduct = object["seconds"].get<double>() * object["bytes_per_second"].get<double>();
  EXPECT_NEAR(nProduct, 3333333.0, 1e-6) << outcome.strOut;
}

// A name that is not UTF-8 is written with U+FFFD for each stray byte, and its bytes in hexadecimal
// beside it, in a file's report as in a set's differences.
TEST_F(JsonTest, ANameThatIsNotUtf8IsWrittenAsTheManPageSays) {
  const std::string strName = dir.Path(
      "a\xff"
      "b\xc3");
  const Outcome made = RunCli({"-o", strName, "-s", "10", "-m", "fill", "--json"});
  ASSERT_EQ(made.nStatus, 0) << made.strErr;
  const nlohmann::json object = ObjectOf(made);
  EXPECT_EQ(object.value("file", ""), dir.Path("a\xef\xbf\xbd"
                                               "b\xef\xbf\xbd"));
  std::string strHex;
  for (const char ch : strName) {
    static constexpr char kDigits[] = "0123456789abcdef";
    strHex += kDigits[static_cast<unsigned char>(ch) >> 4];
    strHex += kDigits[static_cast<unsigned char>(ch) & 15];
  }
  EXPECT_EQ(object.value("file_hex", ""), strHex);
  ASSERT_EQ(RunCli({"--tree", Set(), "--files", "2", "--size", "1K", "-m", "fill", "-q"}).nStatus, 0);
  std::ofstream(Set() + "/\xfe") << "x";
  const Outcome verify = RunCli({"--verify", "--tree", Set(), "--json"});
  EXPECT_EQ(verify.nStatus, 4) << verify.strErr;
  const nlohmann::json set = ObjectOf(verify);
  ASSERT_EQ(set["differences"].size(), 1u) << verify.strOut;
  EXPECT_EQ(set["differences"][0].value("path", ""), "\xef\xbf\xbd");
  EXPECT_EQ(set["differences"][0].value("path_hex", ""), "fe");
}

// A cancel is told with its message, and the speed is that of the bytes written before it.
TEST_F(JsonTest, ACancelledFileHasItsMessageAndTheSpeedOfWhatWasWritten) {
  const std::string strOut = dir.Path("big.bin");
  CliProcess run({"-o", strOut, "-s", "4G", "-m", "fill", "--json"});
  ASSERT_TRUE(run.WaitForFile(strOut, 1 << 20));
  run.Signal(SIGINT);
  const Outcome outcome = run.Finish();
  ASSERT_EQ(outcome.nStatus, 3) << outcome.strErr;
  const nlohmann::json object = ObjectOf(outcome);
  EXPECT_EQ(object.value("outcome", ""), "cancelled");
  EXPECT_EQ(KeysOf(object), Joined(kFile, {"message"})) << outcome.strOut;
  EXPECT_NE(object.value("message", "").find("cancelled"), std::string::npos) << outcome.strOut;
  if (object["bytes_per_second"].is_number()) {
    EXPECT_LT(object["bytes_per_second"].get<double>() * object["seconds"].get<double>(), 4294967296.0)
        << "not the size asked: " << outcome.strOut;
  }
}

// The peak memory of a run of korvane-cli, in KiB, with its standard output and error thrown away.
[[maybe_unused]] long PeakKibOf(std::vector<std::string> args) {
  args.insert(args.begin(), KORVANE_CLI);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fdNull = open("/dev/null", O_RDWR);
    dup2(fdNull, STDOUT_FILENO);
    dup2(fdNull, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int nStatus = 0;
  struct rusage usage = {};
  if (wait4(pid, &nStatus, 0, &usage) != pid) return -1;
  return usage.ru_maxrss;
}

// The differences of a set's check are written as they come: a check in JSON of a set whose files
// are all gone takes about the memory of the same check in text, not a share for each file.
TEST_F(JsonTest, TheDifferencesOfASetAreWrittenAsTheyCome) {
  constexpr int kFiles = 40000;
  ASSERT_EQ(
      RunCli({"--tree", Set(), "--files", std::to_string(kFiles), "--size", "1", "--depth", "2", "--width", "10", "-q"})
          .nStatus,
      0);
  for (const auto& entry : fs::directory_iterator(Set())) {
    if (entry.is_directory()) fs::remove_all(entry.path());
  }
  // The address sanitizer holds freed memory back, so that a peak there says nothing of this.
#if !defined(__SANITIZE_ADDRESS__)
  const long nText = PeakKibOf({"--verify", "--tree", Set(), "-j", "2"});
  const long nJson = PeakKibOf({"--verify", "--tree", Set(), "-j", "2", "--json"});
  ASSERT_GT(nText, 0);
  // Each difference held would take some 250 bytes: 10 MiB for these.
  EXPECT_LT(nJson, nText + 4 * 1024) << "text " << nText << " KiB, JSON " << nJson << " KiB";
#endif
  const Outcome outcome = RunCli({"--verify", "--tree", Set(), "--json"});
  EXPECT_EQ(outcome.nStatus, 4);
  const nlohmann::json object = ObjectOf(outcome);
  ASSERT_TRUE(object.contains("differences")) << outcome.strOut.substr(0, 400);
  EXPECT_EQ(object["differences"].size(), static_cast<size_t>(kFiles));
  EXPECT_EQ(object.value("missing", 0), kFiles);
}

}  // namespace
