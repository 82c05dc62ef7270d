#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

// korvane-cli --tree --part K/N: the N parts, made one after another or all at once into one
// folder, are the set of one run; each part takes its own names and nothing else.

namespace {

namespace fs = std::filesystem;

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string Part(int k, int n) { return std::to_string(k) + "/" + std::to_string(n); }

std::string Piece(const std::string& strName, int k, int n) {
  return strName + "." + std::to_string(k) + "-of-" + std::to_string(n);
}

// The files of a set with their bytes, the manifests and sums aside.
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string strName = fs::relative(entry.path(), root).string();
    if (!entry.is_regular_file() || strName.starts_with("korvane-set.tsv") || strName.starts_with("SHA256SUMS")) {
      continue;
    }
    files[strName] = TempDir::Read(entry.path().string());
  }
  return files;
}

std::pair<std::string, std::string> HeaderAndLines(const std::string& strText) {
  const size_t nEnd = strText.find('\n') + 1;
  return {strText.substr(0, nEnd), strText.substr(nEnd)};
}

class TreePartTest : public ::testing::Test {
 protected:
  TempDir dir;
};

// Whatever N and however the parts run, their files are the one run's, their pieces of the
// manifest and of SHA256SUMS are the one run's lines cut at the parts, and the set verifies.
TEST_F(TreePartTest, PartsMakeTheSetOfOneRun) {
  struct Case {
    int nParts;
    bool bTogether;  // all parts at the same time into the folder, else one after another
    std::vector<std::string> set;
  };
  const Case cases[] = {
      {1, false, {"--files", "9", "--size", "1-40K"}},
      {3, true, {"--files", "60", "--size", "1K-64K", "--depth", "2", "--width", "3", "--mode", "random"}},
      {4,
       false,
       {"--files", "5", "--size", "1-300K", "--mode", "fill", "--fill", "zero", "--line-breaks", "--sequence-numbers",
        "--record-length", "30", "--sequence-length", "4"}},
      {7, true, {"--files", "3", "--size", "2K", "--depth", "1", "--width", "2", "--mode", "random", "--text-only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nParts << " parts" << (c.bTogether ? " at once" : ""));
    const fs::path one = dir.Path("one");
    const fs::path parts = dir.Path("parts");
    fs::remove_all(one);
    fs::remove_all(parts);
    const std::vector<std::string> set = With(c.set, {"--seed", "21", "--checksums", "--quiet"});
    ASSERT_EQ(RunCli(With({"--tree", one.string()}, set)).nStatus, 0);
    std::vector<std::unique_ptr<CliProcess>> running;
    for (int k = 1; k <= c.nParts; ++k) {
      running.push_back(
          std::make_unique<CliProcess>(With({"--tree", parts.string(), "--part", Part(k, c.nParts)}, set)));
      if (c.bTogether) continue;
      const Outcome outcome = running.back()->Finish();
      ASSERT_EQ(outcome.nStatus, 0) << "part " << k << ": " << outcome.strErr;
    }
    for (auto& pRun : running) {
      const Outcome outcome = pRun->Finish();
      if (c.bTogether) {
        ASSERT_EQ(outcome.nStatus, 0) << outcome.strErr;
      }
    }
    EXPECT_TRUE(Files(one) == Files(parts)) << "the parts' files are the one run's";
    const auto [strHeader, strLines] = HeaderAndLines(TempDir::Read((one / "korvane-set.tsv").string()));
    std::string strJoined;
    std::string strSums;
    for (int k = 1; k <= c.nParts; ++k) {
      const std::string strPiece = TempDir::Read((parts / Piece("korvane-set.tsv", k, c.nParts)).string());
      const auto [strPieceHeader, strPieceLines] = HeaderAndLines(strPiece);
      EXPECT_EQ(strPieceHeader, strHeader) << "piece " << k;
      strJoined += strPieceLines;
      ASSERT_TRUE(fs::exists(parts / Piece("SHA256SUMS", k, c.nParts))) << "piece " << k;
      strSums += TempDir::Read((parts / Piece("SHA256SUMS", k, c.nParts)).string());
    }
    EXPECT_EQ(strJoined, strLines);
    EXPECT_EQ(strSums, TempDir::Read((one / "SHA256SUMS").string()));
    const Outcome verify = RunCli({"--verify", "--tree", parts.string()});
    EXPECT_EQ(verify.nStatus, 0) << verify.strErr;
    for (int k = 1; k <= c.nParts; ++k) {
      const Outcome one_part = RunCli({"--verify", "--tree", parts.string(), "--part", Part(k, c.nParts)});
      EXPECT_EQ(one_part.nStatus, 0) << one_part.strErr;
    }
  }
}

// Until every part is in, the set is visibly incomplete; one part can still be checked alone.
TEST_F(TreePartTest, APartAloneIsIncomplete) {
  const fs::path root = dir.Path("set");
  ASSERT_EQ(RunCli({"--tree", root.string(), "--part", "2/3", "--files", "30", "--size", "1K-9K", "--seed", "4",
                    "--mode", "random", "--quiet"})
                .nStatus,
            0);
  const Outcome whole = RunCli({"--verify", "--tree", root.string()});
  EXPECT_EQ(whole.nStatus, 4) << whole.strErr;
  for (const char* pszMissing : {"korvane-set.tsv.1-of-3 is missing", "korvane-set.tsv.3-of-3 is missing"}) {
    EXPECT_NE(whole.strErr.find(pszMissing), std::string::npos) << whole.strErr;
  }
  EXPECT_EQ(whole.strErr.find("korvane-set.tsv.2-of-3 is missing"), std::string::npos) << whole.strErr;
  struct Case {
    const char* pszPart;
    int nStatus;
  };
  for (const Case& c : {Case{"2/3", 0}, Case{"1/3", 2}, Case{"3/3", 2}, Case{"2/4", 2}}) {
    SCOPED_TRACE(c.pszPart);
    const Outcome outcome = RunCli({"--verify", "--tree", root.string(), "--part", c.pszPart});
    EXPECT_EQ(outcome.nStatus, c.nStatus) << outcome.strErr;
  }
}

// A part is refused only for names of its own that are taken; it touches nothing then, and a
// failing part deletes its own files and nothing of the others'.
TEST_F(TreePartTest, APartTakesOnlyItsOwnNames) {
  const fs::path root = dir.Path("set");
  const std::vector<std::string> set = {"--tree",  root.string(), "--files", "40", "--size", "1K-20K", "--depth", "1",
                                        "--width", "3",           "--seed",  "6",  "--mode", "random", "--quiet"};
  fs::create_directory(root);
  std::ofstream((root / "notes.txt").string()) << "someone else's";
  ASSERT_EQ(RunCli(With(set, {"--part", "1/2"})).nStatus, 0);
  const auto first = Files(root);
  const std::string strPiece = TempDir::Read((root / "korvane-set.tsv.1-of-2").string());

  const Outcome again = RunCli(With(set, {"--part", "1/2"}));
  EXPECT_EQ(again.nStatus, 1) << again.strErr;
  EXPECT_NE(again.strErr.find("korvane-set.tsv.1-of-2: already there"), std::string::npos) << again.strErr;
  fs::remove(root / "korvane-set.tsv.1-of-2");
  const Outcome fileTaken = RunCli(With(set, {"--part", "1/2"}));
  EXPECT_EQ(fileTaken.nStatus, 1) << fileTaken.strErr;
  EXPECT_NE(fileTaken.strErr.find("already there"), std::string::npos) << fileTaken.strErr;
  EXPECT_TRUE(Files(root) == first) << "a refused part touches nothing";
  std::ofstream((root / "korvane-set.tsv.1-of-2").string(), std::ios::binary) << strPiece;

  // The second part fails at its last file, 39 in folder 2 (files 27 to 39, all of the second
  // part's): its own files and that folder go; folder 1, which both parts fill, stays.
  CliProcess::Launch faulty;
  faulty.bPreloadFaults = true;
  const std::string strVictim = (root / "2" / "39").string();
  faulty.env = {{"KORVANE_FAULT_FILE", strVictim},
                {"KORVANE_FAULT_CALL", "pwrite"},
                {"KORVANE_FAULT_NTH", "1"},
                {"KORVANE_FAULT_WITH", "ENOSPC"}};
  CliProcess failing(With(set, {"--part", "2/2", "--jobs", "1"}), faulty);
  const Outcome failed = failing.Finish();
  EXPECT_EQ(failed.nStatus, 2) << failed.strErr;
  EXPECT_NE(failed.strErr.find(strVictim), std::string::npos) << failed.strErr;
  EXPECT_TRUE(Files(root) == first) << "only the failing part's files are gone";
  EXPECT_FALSE(fs::exists(root / "korvane-set.tsv.2-of-2"));
  EXPECT_EQ(TempDir::Read((root / "notes.txt").string()), "someone else's");
  EXPECT_FALSE(fs::exists(root / "2"));
  EXPECT_TRUE(fs::exists(root / "1"));
  EXPECT_EQ(RunCli({"--verify", "--tree", root.string(), "--part", "1/2"}).nStatus, 0);
}

}  // namespace
