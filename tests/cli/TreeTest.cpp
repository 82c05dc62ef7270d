#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/FolderContents.h"
#include "tests/support/TempDir.h"

// Sets of files made and checked by the real program: each file is the single file its manifest
// line describes, the set does not depend on the jobs, and a set that does not complete leaves
// nothing it made (or, when killed, no manifest).

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

struct ManifestLine {
  std::string strPath;
  std::string strSize;
  std::string strSeed;
};

std::vector<ManifestLine> FileLines(const std::string& strManifest) {
  std::ifstream in(strManifest);
  std::string strLine;
  std::getline(in, strLine);
  std::vector<ManifestLine> lines;
  while (std::getline(in, strLine)) {
    std::istringstream fields(strLine);
    ManifestLine line;
    std::getline(fields, line.strPath, '\t');
    std::getline(fields, line.strSize, '\t');
    std::getline(fields, line.strSeed, '\t');
    lines.push_back(line);
  }
  return lines;
}

class TreeTest : public ::testing::Test {
 protected:
  TreeTest() { dir.Write("in.bin", "0123456789abcdefghijklmnopqrstuvwxyz\x01\x02"); }
  std::string Set(const char* pszName = "set") const { return dir.Path(pszName); }
  TempDir dir;
};

// The options of a manifest's first line that make each file's bytes, as the documents tell a
// reader to take them: all but the set's own.
Args ContentOptionsOf(const std::string& strManifest) {
  std::ifstream in(strManifest);
  std::string strLine;
  std::getline(in, strLine);
  std::istringstream fields(strLine);
  Args options;
  for (std::string strField; std::getline(fields, strField, '\t');) {
    if (!strField.starts_with("--")) continue;
    const std::string strName = strField.substr(0, strField.find('='));
    if (strName == "--files" || strName == "--size" || strName == "--size-spread" || strName == "--depth" ||
        strName == "--width" || strName == "--seed") {
      continue;
    }
    options.push_back(strField);
  }
  return options;
}

// Every content and record option reaches every file: each equals the file korvane-cli makes
// alone by the documented command, from the manifest's first line and the file's size and seed.
TEST_F(TreeTest, EveryFileIsTheSingleFileOfItsManifestLine) {
  const Args records = {"--line-breaks",       "--sequence-numbers",
                        "--record-length",     "300",
                        "--sequence-length",   "7",
                        "--sequence-position", "290"};
  const struct {
    const char* pszName;
    Args content;
  } cases[] = {
      {"undefined", {}},
      {"fill", {"-m", "fill", "--fill", "zero"}},
      {"random", {"-m", "random"}},
      {"random text-only", {"-m", "random", "-t"}},
      {"random ASCII text", {"-m", "random", "--text-only=ascii"}},
      {"random shaped", {"-m", "random", "--compress-ratio", "2.5", "--dedupe-ratio", "1.5", "--dedupe-unit", "4K"}},
      {"repeat", {"-m", "repeat", "-i", dir.Path("in.bin")}},
  };
  for (const auto& c : cases) {
    for (const bool bRecords : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.pszName << (bRecords ? " with records" : ""));
      fs::remove_all(Set());
      const Args content = bRecords ? Joined(c.content, records) : c.content;
      // Only random content has a seed to give; the others are the same for every seed.
      const bool bRandom = std::string(c.pszName).starts_with("random");
      const Outcome made = RunCli(Joined(
          {"--tree", Set(), "--files", "12", "--size", "1-150K", "--depth", "1", "--width", "4", "--seed", "31", "-q"},
          content));
      ASSERT_EQ(made.nStatus, 0) << made.strErr;
      const std::vector<ManifestLine> lines = FileLines(Set() + "/korvane-set.tsv");
      ASSERT_EQ(lines.size(), 12u);
      const Args options = ContentOptionsOf(Set() + "/korvane-set.tsv");
      EXPECT_EQ(options.front(), std::string("--mode=") + (bRandom ? "random" : c.pszName));
      for (const ManifestLine& line : lines) {
        SCOPED_TRACE(line.strPath);
        const std::string strAlone = dir.Path("alone.bin");
        const Outcome alone = RunCli(Joined({"-o", strAlone, "-s", line.strSize, "-y", "-q"},
                                            bRandom ? Joined(options, {"--seed", line.strSeed}) : options));
        ASSERT_EQ(alone.nStatus, 0) << alone.strErr;
        const std::string strFile = TempDir::Read(Set() + "/" + line.strPath);
        EXPECT_EQ(strFile.size(), std::stoull(line.strSize));
        EXPECT_TRUE(strFile == TempDir::Read(strAlone)) << "differs from the single file";
      }
      // The input lies outside the set's folder, where its manifest's is never read: it is named.
      const Args input =
          !c.content.empty() && c.content.back() == dir.Path("in.bin") ? Args{"-i", dir.Path("in.bin")} : Args{};
      const Outcome verified = RunCli(Joined({"--verify", "--tree", Set(), bRecords ? "--no-cache" : "-q"}, input));
      EXPECT_EQ(verified.nStatus, 0) << verified.strErr;
    }
  }
}

TEST_F(TreeTest, OneJobAndEightMakeTheSameTree) {
  const Args set = {"--files", "200",           "--size",          "1-300K", "--depth", "2", "--width",     "5", "-m",
                    "random",  "--line-breaks", "--record-length", "78",     "--seed",  "8", "--checksums", "-q"};
  ASSERT_EQ(RunCli(Joined({"--tree", Set("one"), "-j", "1"}, set)).nStatus, 0);
  ASSERT_EQ(RunCli(Joined({"--tree", Set("eight"), "--jobs=8"}, set)).nStatus, 0);
  const auto one = FolderContents(Set("one"));
  EXPECT_EQ(one.size(), 200u + 25 + 5 + 2);
  EXPECT_TRUE(one == FolderContents(Set("eight")));
}

TEST_F(TreeTest, TheChecksumsAreTheOnesSha256sumChecks) {
  if (std::system("command -v sha256sum >/dev/null") != 0) GTEST_SKIP() << "no sha256sum here";
  ASSERT_EQ(RunCli({"--tree", Set(), "--files", "30", "--size", "0K-70K", "--depth", "1", "-m", "random", "-t",
                    "--checksums", "-q"})
                .nStatus,
            1)
      << "a size of 0 is refused as for one file";
  ASSERT_EQ(RunCli({"--tree", Set(), "--files", "30", "--size", "1-70K", "--depth", "1", "-m", "random", "-t",
                    "--checksums", "-q"})
                .nStatus,
            0);
  const std::string strSums = TempDir::Read(Set() + "/SHA256SUMS");
  EXPECT_EQ(std::count(strSums.begin(), strSums.end(), '\n'), 30);
  EXPECT_EQ(std::system(("cd '" + Set() + "' && sha256sum --quiet -c SHA256SUMS").c_str()), 0);
  // The sums are of the bytes: one changed (to a byte that text never holds), sha256sum finds it.
  std::fstream(Set() + "/" + FileLines(Set() + "/korvane-set.tsv")[4].strPath, std::ios::in | std::ios::out)
      .put('\x01');
  EXPECT_NE(std::system(("cd '" + Set() + "' && sha256sum --quiet -c SHA256SUMS 2>/dev/null >&2").c_str()), 0);
}

// Each kind of damage is found and named; what holds is not reported.
TEST_F(TreeTest, VerifyNamesEveryFileThatIsNotAsExpected) {
  const Args make = {"--tree",
                     Set(),
                     "--files",
                     "40",
                     "--size",
                     "2K-20K",
                     "--depth",
                     "1",
                     "--width",
                     "3",
                     "-m",
                     "random",
                     "--seed",
                     "3",
                     "--sequence-numbers",
                     "--record-length",
                     "100",
                     "-q"};
  const struct {
    const char* pszName;
    void (*damage)(const std::string& strFile, const std::string& strRoot);
    const char* pszSaid;  // after the path
    const char* pszPath;  // nullptr: the damaged file's
  } cases[] = {
      {"one byte changed",
       [](const std::string& strFile, const std::string&) {
         std::fstream(strFile, std::ios::in | std::ios::out | std::ios::binary).seekp(1500).put('\x7F');
       },
       " differs at offset 1500 (record 16, offset 0 in it)", nullptr},
      {"removed", [](const std::string& strFile, const std::string&) { fs::remove(strFile); }, " is missing", nullptr},
      {"cut short", [](const std::string& strFile, const std::string&) { fs::resize_file(strFile, 1000); },
       " differs in length", nullptr},
      {"one added",
       [](const std::string&, const std::string& strRoot) { std::ofstream(strRoot + "/1/new.bin") << "x"; },
       " is not one of the set's files", "1/new.bin"},
      {"a folder added with a file",
       [](const std::string&, const std::string& strRoot) {
         fs::create_directories(strRoot + "/9/9");
         std::ofstream(strRoot + "/9/9/00") << "x";
       },
       " is not one of the set's files", "9/9/00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    fs::remove_all(Set());
    ASSERT_EQ(RunCli(make).nStatus, 0);
    const std::string strVictim = FileLines(Set() + "/korvane-set.tsv")[17].strPath;
    c.damage(Set() + "/" + strVictim, Set());
    const Outcome outcome = RunCli({"--verify", "--tree", Set(), "-j", "3"});
    EXPECT_EQ(outcome.nStatus, 4) << outcome.strErr;
    const std::string strPath = Set() + "/" + (c.pszPath ? c.pszPath : strVictim);
    EXPECT_NE(outcome.strErr.find(strPath + c.pszSaid), std::string::npos) << outcome.strErr;
    EXPECT_EQ(std::count(outcome.strErr.begin(), outcome.strErr.end(), '\n'), 2) << "its line and the summary";
  }
}

// Files of very different sizes, every one changed near its end, finish out of their order: the
// lines still come in the manifest's order, the same in every run. On two jobs a job runs into
// the end of how far it may go ahead.
TEST_F(TreeTest, VerifyTellsTheFilesThatDifferInTheirOrder) {
  ASSERT_EQ(RunCli({"--tree", Set(), "--files", "300", "--size", "1K-2M", "--depth", "1", "--width", "7", "-m",
                    "random", "--seed", "8", "-q"})
                .nStatus,
            0);
  const std::vector<ManifestLine> lines = FileLines(Set() + "/korvane-set.tsv");
  std::string strExpected;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Every third file, or one of the other two kinds of difference.
    const std::string strFile = Set() + "/" + lines[i].strPath;
    strExpected += "korvane-cli: ";
    const std::uintmax_t nSize = fs::file_size(strFile);
    if (i % 3 == 0) {
      std::fstream byte(strFile, std::ios::in | std::ios::out | std::ios::binary);
      byte.seekg(static_cast<std::streamoff>(nSize - 1));
      const char chWas = static_cast<char>(byte.get());
      byte.seekp(static_cast<std::streamoff>(nSize - 1)).put(static_cast<char>(~chWas));
      strExpected += strFile + " differs at offset " + std::to_string(nSize - 1) + "\n";
    } else if (i % 3 == 1) {
      fs::resize_file(strFile, nSize - 1);
      strExpected += strFile + " differs in length\n";
    } else {
      fs::remove(strFile);
      strExpected += strFile + " is missing\n";
    }
  }
  std::string strFirst;
  for (const char* pszJobs : {"8", "8", "2"}) {
    SCOPED_TRACE(pszJobs);
    const Outcome outcome = RunCli({"--verify", "--tree", Set(), "-j", pszJobs});
    EXPECT_EQ(outcome.nStatus, 4);
    // Each line up to what it says of the file; the summary last.
    std::istringstream said(outcome.strErr);
    std::string strGot;
    for (std::string strLine; std::getline(said, strLine);) {
      for (const char* pszEnd : {" differs at offset ", " differs in length", " is missing"}) {
        const size_t nAt = strLine.find(pszEnd);
        if (nAt == std::string::npos) continue;
        const size_t nCut =
            std::string(pszEnd) == " differs at offset " ? strLine.find(':', nAt) : nAt + std::strlen(pszEnd);
        strGot += strLine.substr(0, nCut) + "\n";
        break;
      }
    }
    EXPECT_EQ(strGot, strExpected);
    if (strFirst.empty()) strFirst = outcome.strErr;
    EXPECT_EQ(outcome.strErr, strFirst);
  }
}

TEST_F(TreeTest, ASetThatCannotBeReadIsAFileError) {
  fs::create_directory(Set());
  const Outcome none = RunCli({"--verify", "--tree", Set()});
  EXPECT_EQ(none.nStatus, 2);
  EXPECT_NE(none.strErr.find("incomplete"), std::string::npos) << none.strErr;
  ASSERT_EQ(RunCli({"--tree", Set("two"), "--files", "2", "--size", "5", "-q"}).nStatus, 0);
  const std::string strManifest = TempDir::Read(Set("two") + "/korvane-set.tsv");
  dir.Write("set/korvane-set.tsv", strManifest.substr(0, strManifest.rfind('\n', strManifest.size() - 2) + 1));
  const Outcome cut = RunCli({"--verify", "--tree", Set()});
  EXPECT_EQ(cut.nStatus, 2);
  EXPECT_NE(cut.strErr.find("lists 1 of the set's 2 files"), std::string::npos) << cut.strErr;
}

// What a set is refused for names the option it came from, as a single file's refusal does, and
// what is no size of a single file is none of a set's sizes either.
TEST_F(TreeTest, RefusalsNameTheSetsOption) {
  const struct {
    Args args;
    const char* pszSaid;
  } cases[] = {
      {{"--tree", "", "--files", "3", "-s", "1"}, "korvane-cli: --tree: ﾌｧｲﾙ名が指定されていません。\n"},
      {{"--verify", "--tree", ""}, "korvane-cli: --tree: ﾌｧｲﾙ名が指定されていません。\n"},
      {{"--tree", "t", "--files", "3", "-s", "10-"}, "korvane-cli: --size: 整数を入力してください｡\n"},
      {{"--tree", "t", "--files", "3", "-s", "10-x"}, "korvane-cli: --size: 整数を入力してください｡\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " words, " << c.pszSaid);
    const Outcome outcome = RunCli(c.args);
    EXPECT_EQ(outcome.nStatus, 1) << outcome.strErr;
    EXPECT_EQ(outcome.strErr, c.pszSaid);
  }
  EXPECT_FALSE(fs::exists("t")) << "nothing was made";
  // A single file is refused the same size.
  EXPECT_EQ(RunCli({"-o", dir.Path("one"), "-s", "10-"}).strErr, "korvane-cli: --size: 整数を入力してください｡\n");
}

// A file system that refuses direct transfers is told as for a single file, naming the file.
TEST_F(TreeTest, ADirectRefusalNamesTheFile) {
  CliProcess::Launch launch;
  launch.bPreloadFaults = true;
  launch.env = {{"KORVANE_FAULT_FILE", fs::canonical(dir.Root()).string() + "/set/0"},
                {"KORVANE_FAULT_NO_DIRECT", "1"}};
  const Outcome outcome =
      CliProcess({"--tree", Set(), "--files", "3", "-s", "1M", "-m", "fill", "--direct"}, launch).Finish();
  EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
  EXPECT_NE(outcome.strErr.find("korvane-cli: --direct: the file system of " + Set() +
                                "/0 refuses direct I/O (O_DIRECT); --no-cache keeps the files out of the page cache "
                                "without it\n"),
            std::string::npos)
      << outcome.strErr;
  EXPECT_FALSE(fs::exists(Set()));
}

// A folder's name with a control character in it is quoted in every line that names it, as the
// usage errors quote a word, so that each report stays one line.
TEST_F(TreeTest, ANameWithANewlineStaysOnItsLine) {
  const std::string strRoot = dir.Path("a\nb");
  const std::string strQuotedA = std::string("'").append(dir.Path("a"));
  const std::string strShown = strQuotedA + "'$'\\n''b'";
  const Outcome made = RunCli({"--tree", strRoot, "--files", "3", "-s", "10", "-m", "fill", "--seed", "1"});
  ASSERT_EQ(made.nStatus, 0) << made.strErr;
  EXPECT_EQ(made.strErr.rfind("korvane-cli: made the set " + strShown + ": 3 files, ", 0), 0u) << made.strErr;
  EXPECT_EQ(std::count(made.strErr.begin(), made.strErr.end(), '\n'), 1) << made.strErr;
  dir.Write("a\nb/stray", "x");
  const Outcome verify = RunCli({"--verify", "--tree", strRoot});
  EXPECT_EQ(verify.nStatus, 4) << verify.strErr;
  EXPECT_EQ(verify.strErr,
            "korvane-cli: " + strQuotedA + "'$'\\n''b/stray' is not one of the set's files\nkorvane-cli: " + strShown +
                ": 0 of 3 files not as expected (0 differ, 0 missing, 0 unreadable), 1 not in the set\n");
}

// A folder that holds anything, or a name that is not a folder, is refused before anything is made.
TEST_F(TreeTest, ANonEmptyFolderIsRefusedUntouched) {
  fs::create_directory(Set());
  dir.Write("set/mine.txt", "keep me");
  dir.Write("plain", "a file");
  for (const std::string& strRoot : {Set(), dir.Path("plain")}) {
    SCOPED_TRACE(strRoot);
    const Outcome outcome = RunCli({"--tree", strRoot, "--files", "3", "--size", "10", "-m", "fill"});
    EXPECT_EQ(outcome.nStatus, 1);
    EXPECT_NE(outcome.strErr.find(strRoot + ": not "), std::string::npos) << outcome.strErr;
  }
  const std::map<std::string, std::string> before = {{"mine.txt", "keep me"}};
  EXPECT_EQ(FolderContents(Set()), before);
  EXPECT_EQ(TempDir::Read(dir.Path("plain")), "a file");
}

TEST_F(TreeTest, OptionsThatCannotGoTogetherAreBadUsage) {
  const struct {
    Args args;
    const char* pszSaid;
  } cases[] = {
      {{"-o", "x", "-s", "1", "--files", "3"}, "--files belongs to a set of files"},
      {{"-o", "x", "-s", "1", "--jobs", "3"}, "--jobs belongs to a set of files"},
      {{"--tree", "t", "-o", "x", "-s", "1", "--files", "3"}, "--tree cannot be used with --output"},
      {{"--tree", "t", "-s", "1"}, "missing --files"},
      {{"--tree", "t", "--files", "3"}, "missing --size"},
      {{"--tree", "t", "--files", "0", "-s", "1"}, "--files takes a number from 1 to 9223372036854775807, not '0'"},
      {{"--tree", "t", "--files", "18446744073709551615", "-s", "1"},
       "--files takes a number from 1 to 9223372036854775807, not '18446744073709551615'"},
      {{"--tree", "t", "--files", "3", "-s", "1", "--depth", "33"}, "--depth takes a number from 0 to 32"},
      {{"--tree", "t", "--files", "3", "-s", "1", "-j", "0"}, "--jobs takes a number from 1 to 2147483647, not '0'"},
      {{"--tree", "t", "--files", "3", "-s", "1", "-j", "1\x1c"},
       "--jobs takes a number from 1 to 2147483647, not '1'$'\\034'\n"},
      {{"--tree", "t", "--files", "3", "-s", "1", "--width", "2147483648"},
       "--width takes a number from 1 to 2147483647, not '2147483648'"},
      {{"--tree", "t", "--files", "3", "-s", "1", "--part", "0/3"},
       "--part takes K/N, the part K of N parts (1 <= K <= N <= 1048576), not '0/3'\n"},
      {{"--tree", "t", "--files", "3", "-s", "1", "--part", "1/\x1b[2J"}, "not '1/'$'\\033''[2J'\n"},
      {{"--tree", "t", "--files", "3", "-s", "1", "--part", "1/2"}, "--part needs --seed"},
      {{"--tree", "t", "--files", "3", "-s", "1", "--overwrite"}, "--overwrite does nothing with --tree"},
      {{"--tree", "t", "--files", "3", "-s", "9-3"}, "--size: the smallest size is larger than the largest"},
      {{"--tree", "t", "--files", "3", "-s", "1", "--depth", "20", "--width", "10"}, "too many folders"},
      {{"--verify", "--tree", "t", "-s", "1"}, "--verify --tree reads the set's options from its manifest; --size"},
      {{"--verify", "--tree", "t", "-m", "fill"}, "--mode cannot be given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszSaid);
    const Outcome outcome = RunCli(Joined(c.args, {}));
    EXPECT_EQ(outcome.nStatus, 64) << outcome.strErr;
    EXPECT_NE(outcome.strErr.find(c.pszSaid), std::string::npos) << outcome.strErr;
  }
  EXPECT_FALSE(fs::exists("t")) << "nothing was made";
}

// With --tree the seed seeds the sizes and implies no mode; without it the time does, and the
// report names it, so the set can be made again.
TEST_F(TreeTest, TheSeedOfASetGoesWithEveryModeAndIsNamed) {
  const Outcome fill = RunCli({"--tree", Set("a"), "--files", "5", "--size", "1-1K", "--seed", "77", "-m", "fill"});
  ASSERT_EQ(fill.nStatus, 0) << fill.strErr;
  EXPECT_NE(fill.strErr.find("fill nul, seed 77"), std::string::npos) << fill.strErr;
  const Outcome timed = RunCli({"--tree", Set("b"), "--files", "5", "--size", "1-1K", "-m", "fill"});
  ASSERT_EQ(timed.nStatus, 0) << timed.strErr;
  const size_t nAt = timed.strErr.find(", seed ");
  ASSERT_NE(nAt, std::string::npos) << timed.strErr;
  const std::string strSeed = timed.strErr.substr(nAt + 7, timed.strErr.find(',', nAt + 7) - nAt - 7);
  ASSERT_EQ(RunCli({"--tree", Set("c"), "--files", "5", "--size", "1-1K", "-m", "fill", "--seed", strSeed}).nStatus, 0);
  EXPECT_TRUE(FolderContents(Set("b")) == FolderContents(Set("c")));
}

// --json: one object on standard output for every run, the text lines gone, the same status.
TEST_F(TreeTest, JsonReportsEveryRunAsOneObject) {
  const std::string strFile = dir.Path("one.bin");
  ASSERT_EQ(RunCli({"--tree", Set(), "--files", "4", "--size", "1K", "-m", "fill", "-q"}).nStatus, 0);
  std::fstream(Set() + "/2", std::ios::in | std::ios::out | std::ios::binary).seekp(10).put('x');
  const struct {
    const char* pszName;
    Args args;
    int nStatus;
    std::vector<const char*> members;  // each must be in the object
  } cases[] = {
      {"a file made",
       {"-o", strFile, "-s", "100", "-m", "random", "--seed", "9", "-y"},
       0,
       {"\"run\":\"make\"", "\"size\":100", "\"mode\":\"random\"", "\"seed\":9", "\"outcome\":\"completed\"",
        "\"seconds\":", "\"bytes_per_second\":"}},
      {"a file as expected",
       {"--verify", "-o", strFile, "-s", "100", "-m", "random", "--seed", "9"},
       0,
       {"\"run\":\"verify\"", "\"outcome\":\"as expected\"", "\"content_compared\":true"}},
      {"a file that differs",
       {"--verify", "-o", strFile, "-s", "101", "-m", "random", "--seed", "9"},
       4,
       {"\"difference\":{\"kind\":\"length\",\"expected_length\":101,\"found_length\":100}",
        "\"outcome\":\"differs\""}},
      {"a file refused", {"-o", strFile, "-s", "0"}, 1, {"\"outcome\":\"refused\"", "\"message\":\"--size: "}},
      {"a file that cannot be read",
       {"--verify", "-o", dir.Path("none"), "-s", "1", "-m", "fill"},
       2,
       {"\"outcome\":\"file error\"", "\"message\":"}},
      {"a set made",
       {"--tree", Set("new"), "--files", "3", "--size", "5-9", "--seed", "1", "--checksums"},
       0,
       {"\"tree\":", "\"files\":3", "\"size_min\":5", "\"size_max\":9", "\"seed\":1", "\"manifest\":", "SHA256SUMS\"",
        "\"outcome\":\"completed\""}},
      {"a set that differs",
       {"--verify", "--tree", Set()},
       4,
       {"\"as_expected\":3", "\"differ\":1",
        "\"differences\":[{\"path\":\"2\",\"kind\":\"byte\",\"offset\":10,\"expected\":0,\"found\":120}]",
        "\"outcome\":\"differs\""}},
      {"a set refused", {"--tree", Set(), "--files", "3", "--size", "5"}, 1, {"\"outcome\":\"refused\"", "not empty"}},
      {"no set", {"--verify", "--tree", dir.Path("none")}, 2, {"\"outcome\":\"incomplete\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const Outcome outcome = RunCli(Joined(c.args, {"--json"}));
    EXPECT_EQ(outcome.nStatus, c.nStatus) << outcome.strErr;
    ASSERT_FALSE(outcome.strOut.empty());
    EXPECT_EQ(outcome.strOut.front(), '{');
    EXPECT_EQ(outcome.strOut.substr(outcome.strOut.size() - 2), "}\n") << "one object on one line";
    EXPECT_EQ(std::count(outcome.strOut.begin(), outcome.strOut.end(), '\n'), 1);
    for (const char* pszMember : c.members) {
      EXPECT_NE(outcome.strOut.find(pszMember), std::string::npos) << pszMember << " in " << outcome.strOut;
    }
    if (c.nStatus == 0) {
      EXPECT_EQ(outcome.strErr, "") << "no text lines";
    }
  }
}

}  // namespace
