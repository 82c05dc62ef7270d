#include <sys/statvfs.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

// A set's manifest as outside input, edited by someone else: korvane-cli --verify --tree refuses
// what the command line would refuse, with one clear message and exit 2, before it reads a file.

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

class TreeManifestTest : public ::testing::Test {
 protected:
  // Three all-zero files of 1 KiB, and the text of their manifest's first line.
  TreeManifestTest() {
    const Outcome made = RunCli({"--tree", Set(), "--files", "3", "--size", "1K", "-m", "fill", "--seed", "1", "-q"});
    EXPECT_EQ(made.nStatus, 0) << made.strErr;
    const std::string strManifest = TempDir::Read(Manifest());
    m_strFirstLine = strManifest.substr(0, strManifest.find('\n'));
    m_strLines = strManifest.substr(m_strFirstLine.size());
  }
  std::string Set() const { return dir.Path("set"); }
  std::string Manifest() const { return Set() + "/korvane-set.tsv"; }
  // The manifest with the options of its content, "--mode=fill\t--fill=nul", replaced.
  void EditContent(const std::string& strContent) const {
    std::string strLine = m_strFirstLine;
    strLine.replace(strLine.find("--mode=fill\t--fill=nul"), std::string("--mode=fill\t--fill=nul").size(), strContent);
    dir.Write("set/korvane-set.tsv", strLine + m_strLines);
  }
  TempDir dir;
  std::string m_strFirstLine;
  std::string m_strLines;
};

// Each of these crashed verify, read a file outside the set or called all-zero files random
// content as expected; each is now the command line's own refusal.
TEST_F(TreeManifestTest, ContentTheCommandLineWouldRefuseIsAClearRefusal) {
  const struct {
    const char* pszContent;
    const char* pszSaid;
  } cases[] = {
      {"--mode=repeat\t--input=/etc/shadow", "--input=/etc/shadow lies outside"},
      {"--mode=fill\t--fill=nul\t--sequence-numbers\t--record-length=1\t--sequence-position=2147483647",
       "--sequence-position: "},
      {"--mode=random\t--dedupe-ratio=2\t--dedupe-unit=0", "--dedupe-unit takes a power of two from 512"},
      {"--mode=random\t--dedupe-ratio=2\t--dedupe-unit=1", "--dedupe-unit takes a power of two from 512"},
      {"--mode=random\t--dedupe-ratio=2\t--dedupe-unit=511", "--dedupe-unit takes a power of two from 512"},
      {"--mode=random\t--jobs=2", "cannot read '--jobs=2'"},
  };
  for (const auto& c : cases) {
    for (const bool bJson : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.pszContent << (bJson ? " --json" : ""));
      EditContent(c.pszContent);
      Args args = {"--verify", "--tree", Set()};
      if (bJson) args.push_back("--json");
      const Outcome verify = RunCli(args);
      EXPECT_EQ(verify.nStatus, 2) << verify.strErr;
      EXPECT_EQ(verify.strErr,
                "korvane-cli: " + Manifest() + ": line 1: " + verify.strErr.substr(verify.strErr.find("line 1: ") + 8))
          << "one line, naming where";
      EXPECT_NE(verify.strErr.find(c.pszSaid), std::string::npos) << verify.strErr;
      EXPECT_EQ(verify.strErr.find("expected"), std::string::npos) << "no file was compared: " << verify.strErr;
      if (bJson) {
        EXPECT_NE(verify.strOut.find("\"outcome\":\"file error\""), std::string::npos) << verify.strOut;
      }
    }
  }
}

// The input of repeat content is read inside the set's folder, where a manifest names it; one
// that is missing is said to be the input, not every file; --input names it in its place.
TEST_F(TreeManifestTest, TheInputOfRepeatContentIsReadInsideTheSetOrNamed) {
  const std::string strInput = dir.Write("in.bin", "0123456789");
  fs::remove_all(Set());
  ASSERT_EQ(
      RunCli({"--tree", Set(), "--files", "4", "--size", "1-3K", "-m", "repeat", "-i", strInput, "--seed", "5", "-q"})
          .nStatus,
      0);
  const std::string strMade = TempDir::Read(Manifest());
  const Outcome outside = RunCli({"--verify", "--tree", Set()});
  EXPECT_EQ(outside.nStatus, 2) << outside.strErr;
  EXPECT_NE(outside.strErr.find("lies outside " + Set()), std::string::npos) << outside.strErr;
  EXPECT_NE(outside.strErr.find("--verify --tree " + Set() + " --input FILE"), std::string::npos) << outside.strErr;
  const Outcome named = RunCli({"--verify", "--tree", Set(), "-i", strInput});
  EXPECT_EQ(named.nStatus, 0) << named.strErr;

  // The manifest edited to name the input inside the set, and the input not there yet.
  std::string strInside = strMade;
  strInside.replace(strInside.find(strInput), strInput.size(), "source/in.bin");
  dir.Write("set/korvane-set.tsv", strInside);
  const Outcome missing = RunCli({"--verify", "--tree", Set()});
  EXPECT_EQ(missing.nStatus, 2) << missing.strErr;
  EXPECT_NE(missing.strErr.find("the set's input " + Set() + "/source/in.bin"), std::string::npos) << missing.strErr;
  EXPECT_NE(missing.strErr.find("is missing"), std::string::npos) << missing.strErr;
  EXPECT_EQ(missing.strErr.find("/0 is missing"), std::string::npos) << "the files are there: " << missing.strErr;
  // In place, it is read, and it is the set's own, not a stranger among its files.
  fs::create_directory(Set() + "/source");
  fs::copy_file(strInput, Set() + "/source/in.bin");
  const Outcome inside = RunCli({"--verify", "--tree", Set()});
  EXPECT_EQ(inside.nStatus, 0) << inside.strErr;
  // Through a link planted in its place it is not read.
  fs::remove(Set() + "/source/in.bin");
  fs::create_symlink(strInput, Set() + "/source/in.bin");
  const Outcome linked = RunCli({"--verify", "--tree", Set()});
  EXPECT_EQ(linked.nStatus, 2) << linked.strErr;
  EXPECT_NE(linked.strErr.find("is a link"), std::string::npos) << linked.strErr;

  // --input names no input of a set that has none.
  fs::remove_all(Set());
  ASSERT_EQ(RunCli({"--tree", Set(), "--files", "2", "--size", "1K", "-m", "fill", "--seed", "5", "-q"}).nStatus, 0);
  const Outcome needless = RunCli({"--verify", "--tree", Set(), "-i", strInput});
  EXPECT_EQ(needless.nStatus, 2) << needless.strErr;
  EXPECT_NE(needless.strErr.find("--input cannot be given: the set in " + Set() + " is not of repeat content"),
            std::string::npos)
      << needless.strErr;
}

// A content profile is a file the manifest names too: read only inside the set, or named.
TEST_F(TreeManifestTest, AContentProfileIsReadInsideTheSetOrNamed) {
  std::string strSample;
  for (int i = 0; i < 20000; ++i) strSample += "line " + std::to_string(i * 7919 % 1000) + " of a sample\n";
  dir.Write("sample.txt", strSample);
  const std::string strProfile = dir.Path("sample.profile");
  const Outcome scanned = RunCli({"--scan-content", dir.Path("sample.txt"), "--content-out", strProfile, "-q"});
  ASSERT_EQ(scanned.nStatus, 0) << scanned.strErr;
  fs::remove_all(Set());
  ASSERT_EQ(RunCli({"--tree", Set(), "--files", "3", "--size", "2K", "-m", "random", "--content", strProfile, "--seed",
                    "5", "-q"})
                .nStatus,
            0);
  const Outcome outside = RunCli({"--verify", "--tree", Set()});
  EXPECT_EQ(outside.nStatus, 2) << outside.strErr;
  EXPECT_NE(outside.strErr.find("--content=" + strProfile + " lies outside " + Set()), std::string::npos)
      << outside.strErr;
  const Outcome named = RunCli({"--verify", "--tree", Set(), "--content", strProfile});
  EXPECT_EQ(named.nStatus, 0) << named.strErr;
  // Copied in under the manifest's name, it is read there and is the set's own.
  std::string strManifest = TempDir::Read(Manifest());
  strManifest.replace(strManifest.find(strProfile), strProfile.size(), "sample.profile");
  dir.Write("set/korvane-set.tsv", strManifest);
  fs::copy_file(strProfile, Set() + "/sample.profile");
  const Outcome inside = RunCli({"--verify", "--tree", Set()});
  EXPECT_EQ(inside.nStatus, 0) << inside.strErr;
  // A manifest naming a file elsewhere as its profile has it refused, not read.
  EditContent("--mode=random\t--content=/etc/shadow");
  const Outcome planted = RunCli({"--verify", "--tree", Set()});
  EXPECT_EQ(planted.nStatus, 2) << planted.strErr;
  EXPECT_NE(planted.strErr.find("--content=/etc/shadow lies outside"), std::string::npos) << planted.strErr;
}

// A lone piece claiming more files than anything can hold is refused at once, alone or as the
// part asked for, rather than summing sizes for ever.
TEST_F(TreeManifestTest, APieceClaimingHugelyManyFilesIsRefusedAtOnce) {
  struct statvfs st;
  ASSERT_EQ(statvfs(dir.Root().c_str(), &st), 0);
  if (st.f_files == 0) GTEST_SKIP() << "this file system does not tell its number of files";
  fs::remove_all(Set());
  fs::create_directory(Set());
  for (const char* pszFiles : {"1000000000000000000", "9223372036854775807"}) {
    std::string strLine = m_strFirstLine;
    strLine.replace(strLine.find("--files=3"), std::string("--files=3").size(), std::string("--files=") + pszFiles);
    dir.Write("set/korvane-set.tsv.1-of-2", strLine + "\n0\t1024\t1\n");
    for (const Args& extra : {Args{}, Args{"--part", "1/2"}}) {
      SCOPED_TRACE(testing::Message() << pszFiles << (extra.empty() ? "" : " --part 1/2"));
      Args args = {"--verify", "--tree", Set()};
      args.insert(args.end(), extra.begin(), extra.end());
      const Outcome verify = RunCli(args);
      EXPECT_EQ(verify.nStatus, 2) << verify.strErr;
      EXPECT_NE(verify.strErr.find(std::string("line 1: --files=") + pszFiles +
                                   " is more files than the file system that holds the set can have"),
                std::string::npos)
          << verify.strErr;
    }
  }
}

}  // namespace
