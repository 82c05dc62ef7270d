#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/FolderContents.h"
#include "tests/support/TempDir.h"

// Generations of a set, each made directly from the seed: what --changes lists between two of them
// is what the two folders, compared byte for byte here, differ by; a folder checked against
// another generation is told file by file; and rsync, from one folder to the other, sends and
// deletes the same files.

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

constexpr char kManifest[] = "korvane-set.tsv";

// The set's files by path, the manifest and its pieces left out.
std::map<std::string, std::string> FilesOf(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto& [strPath, strBytes] : FolderContents(root)) {
    if (!strPath.starts_with(kManifest) && strBytes != "(folder)") files[strPath] = strBytes;
  }
  return files;
}

// A file's identity across generations, as the documented names give it: the index before any
// ".G" of a rename.
std::string IndexOf(const std::string& strPath) {
  const std::string strName = fs::path(strPath).filename().string();
  return strName.substr(0, strName.find('.'));
}

std::vector<std::string> Fields(const std::string& strLine) {
  std::vector<std::string> fields;
  std::istringstream in(strLine);
  for (std::string strField; std::getline(in, strField, '\t');) fields.push_back(strField);
  return fields;
}

std::vector<std::string> Lines(const std::string& strText) {
  std::vector<std::string> lines;
  std::istringstream in(strText);
  for (std::string strLine; std::getline(in, strLine);) lines.push_back(strLine);
  return lines;
}

struct Case {
  unsigned int nSeed;
  const char* pszFiles;
  const char* pszSize;
  const char* pszDepth;
  Args changes;  // the shares
  int nFrom;
  int nTo;
};

const Case kCases[] = {
    {1, "120", "1-40K", "1", {"--edit", "20%", "--delete", "5%", "--rename", "5%", "--add", "10%"}, 0, 1},
    {2, "150", "1-100K", "2", {"--edit", "30%", "--delete", "2.5%", "--rename", "10%", "--add", "5%"}, 1, 4},
    {3, "80", "4K-64K", "0", {}, 0, 6},  // the defaults
    {4, "90", "1-9000", "1", {"--edit", "50%", "--delete", "0", "--rename", "0", "--add", "0"}, 2, 3},
    {5, "100", "1-20K", "1", {"--edit", "10%", "--delete", "10%", "--rename", "10%", "--add", "20%"}, 5, 2},
};

class TreeGenerationTest : public ::testing::TestWithParam<Case> {
 protected:
  Args Make(const fs::path& root, int nGeneration) const {
    const Case& c = GetParam();
    return Joined({"--tree", root.string(), "--files", c.pszFiles, "--size", c.pszSize, "--depth", c.pszDepth, "-m",
                   "random", "--seed", std::to_string(c.nSeed), "--generation", std::to_string(nGeneration), "-q"},
                  c.changes);
  }
  TempDir dir;
};

struct Expected {
  std::set<std::string> added, deleted, modified;
  std::set<std::pair<std::string, std::string>> renamed;
};

TEST_P(TreeGenerationTest, ChangesAreTheDifferenceOfTwoGenerationsMadeDirectly) {
  const Case& c = GetParam();
  const fs::path from = dir.Path("from"), to = dir.Path("to");
  for (const auto& [root, nGeneration] : {std::pair{from, c.nFrom}, std::pair{to, c.nTo}}) {
    const Outcome made = RunCli(Make(root, nGeneration));
    ASSERT_EQ(made.nStatus, 0) << made.strErr;
  }
  const std::map<std::string, std::string> before = FilesOf(from), after = FilesOf(to);
  std::map<std::string, std::string> beforeByIndex, afterByIndex;
  for (const auto& [strPath, strBytes] : before) beforeByIndex[IndexOf(strPath)] = strPath;
  for (const auto& [strPath, strBytes] : after) afterByIndex[IndexOf(strPath)] = strPath;
  Expected expected;
  for (const auto& [strIndex, strPath] : beforeByIndex) {
    if (!afterByIndex.contains(strIndex)) expected.deleted.insert(strPath);
  }
  for (const auto& [strIndex, strPath] : afterByIndex) {
    const auto old = beforeByIndex.find(strIndex);
    if (old == beforeByIndex.end()) {
      expected.added.insert(strPath);
      continue;
    }
    if (old->second != strPath) expected.renamed.insert({old->second, strPath});
    if (before.at(old->second) != after.at(strPath)) expected.modified.insert(strPath);
  }
  ASSERT_FALSE(expected.added.empty() && expected.deleted.empty() && expected.modified.empty() &&
               expected.renamed.empty())
      << "a case that changes nothing tests nothing";

  const Outcome listed =
      RunCli({"--changes", to.string(), "--from", std::to_string(c.nFrom), "--generation", std::to_string(c.nTo)});
  ASSERT_EQ(listed.nStatus, 0) << listed.strErr;
  const std::vector<std::string> lines = Lines(listed.strOut);
  ASSERT_FALSE(lines.empty());
  Expected found;
  unsigned long long nChangedBytes = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::vector<std::string> f = Fields(lines[i]);
    ASSERT_GE(f.size(), 2u) << lines[i];
    if (f[0] == "added") {
      found.added.insert(f[1]);
    } else if (f[0] == "deleted") {
      found.deleted.insert(f[1]);
    } else if (f[0] == "renamed") {
      ASSERT_EQ(f.size(), 3u) << lines[i];
      found.renamed.insert({f[1], f[2]});
    } else {
      ASSERT_EQ(f[0], "modified") << lines[i];
      ASSERT_GE(f.size(), 4u) << lines[i];
      found.modified.insert(f[1]);
      ASSERT_TRUE(after.contains(f[1])) << lines[i];
      const std::string& strNew = after.at(f[1]);
      const std::string& strOld = before.at(beforeByIndex.at(IndexOf(f[1])));
      EXPECT_EQ(f[2], std::to_string(strOld.size())) << lines[i];
      EXPECT_EQ(f[3], std::to_string(strNew.size())) << lines[i];
      // Every byte outside the listed stretches is the old file's at the same offset.
      std::vector<bool> listedByte(strNew.size(), false);
      for (size_t k = 4; k < f.size(); ++k) {
        unsigned long long nBegin = 0, nEnd = 0;
        ASSERT_EQ(std::sscanf(f[k].c_str(), "%llu-%llu", &nBegin, &nEnd), 2) << lines[i];
        ASSERT_LT(nBegin, nEnd) << lines[i];
        ASSERT_LE(nEnd, strNew.size()) << lines[i];
        for (auto n = nBegin; n < nEnd; ++n) listedByte[n] = true;
        nChangedBytes += nEnd - nBegin;
      }
      for (size_t n = 0; n < strNew.size(); ++n) {
        if (listedByte[n]) continue;
        ASSERT_TRUE(n < strOld.size() && strOld[n] == strNew[n]) << lines[i] << ": byte " << n << " differs, unlisted";
      }
    }
  }
  EXPECT_EQ(found.added, expected.added);
  EXPECT_EQ(found.deleted, expected.deleted);
  EXPECT_EQ(found.renamed, expected.renamed);
  EXPECT_EQ(found.modified, expected.modified);
  const std::vector<std::string> summary = Fields(lines.back());
  ASSERT_EQ(summary.size(), 8u) << lines.back();
  EXPECT_EQ(summary[1], "added " + std::to_string(expected.added.size()));
  EXPECT_EQ(summary[2], "deleted " + std::to_string(expected.deleted.size()));
  EXPECT_EQ(summary[3], "renamed " + std::to_string(expected.renamed.size()));
  EXPECT_EQ(summary[4], "modified " + std::to_string(expected.modified.size()));
  EXPECT_EQ(summary[7], "changed bytes " + std::to_string(nChangedBytes));
  EXPECT_EQ(before, FilesOf(from)) << "--changes touches no file";
}

TEST_P(TreeGenerationTest, AFolderIsCheckedAgainstTheGenerationAsked) {
  const Case& c = GetParam();
  const fs::path from = dir.Path("from"), to = dir.Path("to");
  ASSERT_EQ(RunCli(Make(from, c.nFrom)).nStatus, 0);
  ASSERT_EQ(RunCli(Make(to, c.nTo)).nStatus, 0);
  const Outcome own = RunCli({"--verify", "--tree", to.string()});
  EXPECT_EQ(own.nStatus, 0) << own.strErr;
  const Outcome asked = RunCli({"--verify", "--tree", to.string(), "--generation", std::to_string(c.nTo)});
  EXPECT_EQ(asked.nStatus, 0) << asked.strErr;
  // The other generation's folder: every file that differs is named.
  const Outcome other = RunCli({"--verify", "--tree", from.string(), "--generation", std::to_string(c.nTo)});
  EXPECT_EQ(other.nStatus, 4) << other.strErr;
  const std::map<std::string, std::string> before = FilesOf(from), after = FilesOf(to);
  for (const auto& [strPath, strBytes] : after) {
    const auto old = before.find(strPath);
    if (old != before.end() && old->second == strBytes) continue;
    EXPECT_NE(other.strErr.find(from.string() + "/" + strPath + " "), std::string::npos) << strPath << " is not named";
  }
  for (const auto& [strPath, strBytes] : before) {
    if (after.contains(strPath)) continue;
    EXPECT_NE(other.strErr.find(from.string() + "/" + strPath + " is not one of the set's files"), std::string::npos)
        << strPath << " is not named";
  }
}

TEST_P(TreeGenerationTest, RsyncSendsAndDeletesTheFilesChangesLists) {
  const Case& c = GetParam();
  ASSERT_EQ(std::system("command -v rsync >/dev/null"), 0) << "rsync is not installed (tools/setup.sh installs it)";
  const fs::path from = dir.Path("from"), to = dir.Path("to");
  ASSERT_EQ(RunCli(Make(from, c.nFrom)).nStatus, 0);
  ASSERT_EQ(RunCli(Make(to, c.nTo)).nStatus, 0);
  const Outcome listed =
      RunCli({"--changes", to.string(), "--from", std::to_string(c.nFrom), "--generation", std::to_string(c.nTo)});
  ASSERT_EQ(listed.nStatus, 0) << listed.strErr;
  // rsync from G1's folder onto G2's makes G2's folder G1 again: it sends what G2 deleted, the
  // old names of what it renamed and what it modified in place, and deletes what G2 added and
  // the new names.
  std::set<std::string> sent, deleted, renamedTo;
  std::vector<std::string> modified;
  for (const std::string& strLine : Lines(listed.strOut)) {
    const std::vector<std::string> f = Fields(strLine);
    if (f[0] == "modified") modified.push_back(f[1]);
    if (f[0] == "deleted") sent.insert(f[1]);
    if (f[0] == "added") deleted.insert(f[1]);
    if (f[0] == "renamed") {
      sent.insert(f[1]);
      deleted.insert(f[2]);
      renamedTo.insert(f[2]);
    }
  }
  for (const std::string& strPath : modified) {
    if (!renamedTo.contains(strPath)) sent.insert(strPath);
  }
  ASSERT_FALSE(sent.empty() && deleted.empty());
  // Content decides (-c): the two folders were made at different times.
  const std::string strList = dir.Path("rsync.txt");
  const std::string strCommand = "rsync -a -c --delete --dry-run --itemize-changes --exclude=/" +
                                 std::string(kManifest) + " " + from.string() + "/ " + to.string() + "/ > " + strList;
  ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
  std::set<std::string> rsyncSent, rsyncDeleted;
  for (const std::string& strLine : Lines(TempDir::Read(strList))) {
    std::istringstream words(strLine);
    std::string strItem, strPath;
    words >> strItem >> strPath;
    ASSERT_FALSE(strPath.empty()) << strLine;
    if (strItem == "*deleting") {
      if (!strPath.ends_with("/")) rsyncDeleted.insert(strPath);
    } else if (strItem.starts_with(">f")) {
      // Sent: a new file or one whose bytes differ. ".f" is a change of times alone, which two
      // folders made at different moments have.
      rsyncSent.insert(strPath);
    }
  }
  EXPECT_EQ(rsyncSent, sent);
  EXPECT_EQ(rsyncDeleted, deleted);
}

INSTANTIATE_TEST_SUITE_P(Sets, TreeGenerationTest, ::testing::ValuesIn(kCases));

// The first generation is the set as it always was, manifest and all; named change options only
// add their fields to the manifest's first line and a fourth field to each file line.
TEST(TreeGenerationZero, IsTheSetAsAlwaysMade) {
  TempDir dir;
  const Args set = {"--files", "50", "--size", "1-30K", "--depth", "1", "-m", "random", "--seed", "9", "-q"};
  ASSERT_EQ(RunCli(Joined({"--tree", dir.Path("plain")}, set)).nStatus, 0);
  ASSERT_EQ(RunCli(Joined({"--tree", dir.Path("zero"), "--generation", "0"}, set)).nStatus, 0);
  ASSERT_EQ(RunCli(Joined({"--tree", dir.Path("shares"), "--edit", "7%"}, set)).nStatus, 0);
  EXPECT_EQ(FolderContents(dir.Path("plain")), FolderContents(dir.Path("zero")));
  EXPECT_EQ(FilesOf(dir.Path("plain")), FilesOf(dir.Path("shares")));
  const std::vector<std::string> plain = Lines(TempDir::Read(dir.Path("plain") + "/" + kManifest));
  const std::vector<std::string> shares = Lines(TempDir::Read(dir.Path("shares") + "/" + kManifest));
  ASSERT_EQ(plain.size(), shares.size());
  EXPECT_EQ(shares[0], plain[0] + "\t--generation=0\t--edit=7%\t--delete=1%\t--rename=1%\t--add=2%");
  for (size_t i = 1; i < plain.size(); ++i) EXPECT_EQ(shares[i], plain[i] + "\t0");
  EXPECT_EQ(RunCli({"--verify", "--tree", dir.Path("shares")}).nStatus, 0);
  // A set of the first generation without change options is checked as a later one with the
  // default shares.
  const Outcome later = RunCli({"--verify", "--tree", dir.Path("plain"), "--generation", "1"});
  EXPECT_EQ(later.nStatus, 4) << later.strErr;
}

// Parts of a later generation make the set of one run.
TEST(TreeGenerationParts, MakeTheSetOfOneRun) {
  TempDir dir;
  const Args set = {"--files",  "60",     "--size",   "1-20K",        "--depth", "1",      "-m",
                    "random",   "--seed", "11",       "--generation", "3",       "--edit", "30%",
                    "--delete", "5%",     "--rename", "10%",          "--add",   "10%",    "-q"};
  ASSERT_EQ(RunCli(Joined({"--tree", dir.Path("one")}, set)).nStatus, 0);
  for (const char* pszPart : {"1/3", "2/3", "3/3"}) {
    const Outcome part = RunCli(Joined({"--tree", dir.Path("parts"), "--part", pszPart}, set));
    ASSERT_EQ(part.nStatus, 0) << part.strErr;
  }
  EXPECT_TRUE(FilesOf(dir.Path("one")) == FilesOf(dir.Path("parts")));
  // The pieces of the manifest hold the whole one's lines, part after part.
  std::string strPieces;
  for (const char* pszPiece : {".1-of-3", ".2-of-3", ".3-of-3"}) {
    const std::vector<std::string> lines = Lines(TempDir::Read(dir.Path("parts") + "/" + kManifest + pszPiece));
    ASSERT_FALSE(lines.empty());
    for (size_t i = 1; i < lines.size(); ++i) strPieces += lines[i] + "\n";
  }
  const std::string strWhole = TempDir::Read(dir.Path("one") + "/" + kManifest);
  EXPECT_EQ(strPieces, strWhole.substr(strWhole.find('\n') + 1));
  const Outcome checked = RunCli({"--verify", "--tree", dir.Path("parts")});
  EXPECT_EQ(checked.nStatus, 0) << checked.strErr;
}

// Change options that a set cannot take are refused before anything is made.
TEST(TreeGenerationOptions, WhatCannotBeMadeIsRefused) {
  TempDir dir;
  struct Refusal {
    Args args;
    const char* pszSaid;
  };
  const Refusal refusals[] = {
      {{"--edit", "60%", "--delete", "50%"}, "together at most 100%"},
      {{"--edit", "101%"}, "--edit takes a share"},
      {{"--add", "1.23456%"}, "--add takes a share"},
      {{"--generation", "2", "--line-breaks", "--record-length", "10"},
       "a set of records has only its first generation"},
      {{"--generation", "2", "--checksums"}, "--checksums cannot be used with --generation"},
  };
  for (const Refusal& r : refusals) {
    const Outcome outcome = RunCli(
        Joined({"--tree", dir.Path("set"), "--files", "5", "--size", "1K", "-m", "random", "--seed", "1"}, r.args));
    EXPECT_NE(outcome.nStatus, 0);
    EXPECT_NE(outcome.strErr.find(r.pszSaid), std::string::npos) << outcome.strErr;
    EXPECT_FALSE(fs::exists(dir.Path("set"))) << r.pszSaid;
  }
}

}  // namespace
