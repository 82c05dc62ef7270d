#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliProcess.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TreeProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string strTemplate = (fs::temp_directory_path() / "korvane-profile-set-XXXXXX").string();
    m_root = ::mkdtemp(strTemplate.data());
    // A small tree to scan: sizes of a few KiB, three depths, three extensions.
    const fs::path tree = m_root / "tree";
    for (const char* pszFolder : {"d0", "d1", "d2", "d3"}) {
      const fs::path sub = tree / pszFolder / "s";
      fs::create_directories(sub);
      for (const char* pszName : {"f0.c", "f1.c"})
        std::ofstream(tree / pszFolder / pszName) << std::string(100u * (pszFolder[1] - '0' + 1), 'c');
      for (const char* pszName : {"g0.h", "g1.h", "g2.h"})
        std::ofstream(sub / pszName) << std::string(1000u * (pszName[1] - '0' + 1), 'h');
    }
    std::ofstream(tree / "README") << "read me";
    ASSERT_EQ(RunCli({"--scan", tree.string(), "--profile-out", Scanned(), "-q"}).nStatus, 0);
  }
  void TearDown() override { fs::remove_all(m_root); }
  std::string Set(const std::string& strName) const { return (m_root / strName).string(); }
  std::string Scanned() const { return (m_root / "tree.profile").string(); }

  fs::path m_root;
};

// One set whatever the jobs: the same manifest, the same sums, and it verifies.
TEST_F(TreeProfileTest, TheSameSetForEveryJobsAndItVerifies) {
  const struct {
    const char* pszName;
    std::string strProfile;
    std::vector<std::string> content;
  } kCases[] = {
      {"fast07", "fast07", {"-m", "undefined"}},
      {"scanned", Scanned(), {"-m", "random"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszName);
    std::vector<std::string> sums;
    for (const char* pszJobs : {"1", "8"}) {
      const std::string strSet = Set(std::string(c.pszName) + "-j" + pszJobs);
      std::vector<std::string> args = {"--tree", strSet, "--profile", c.strProfile, "--files",     "250",
                                       "--seed", "77",   "-j",        pszJobs,      "--checksums", "--json"};
      args.insert(args.end(), c.content.begin(), c.content.end());
      const Outcome made = RunCli(args);
      ASSERT_EQ(made.nStatus, 0) << made.strErr;
      EXPECT_NE(made.strOut.find("\"closeness\":{\"sizes_ks\":"), std::string::npos) << made.strOut;
      sums.push_back(Read(fs::path(strSet) / "korvane-set.tsv") + Read(fs::path(strSet) / "SHA256SUMS"));
      const Outcome verified = RunCli({"--verify", "--tree", strSet, "-q"});
      EXPECT_EQ(verified.nStatus, 0) << verified.strErr;
      EXPECT_EQ(std::system(("cd '" + strSet + "' && sha256sum --quiet -c SHA256SUMS").c_str()), 0);
    }
    EXPECT_EQ(sums[0], sums[1]);
    EXPECT_NE(sums[0].find("--profile="), std::string::npos);
  }
}

// The set keeps the profile it was drawn from: another profile there is not the set's.
TEST_F(TreeProfileTest, AnEditedProfileIsSeenByVerify) {
  const std::string strSet = Set("edited");
  ASSERT_EQ(RunCli({"--tree", strSet, "--profile", Scanned(), "--files", "300", "--seed", "1", "-q"}).nStatus, 0);
  const fs::path kept = fs::path(strSet) / "korvane-set.profile";
  ASSERT_TRUE(fs::exists(kept));
  std::string strText = Read(kept);
  strText += "name-length 40 1000\n";
  std::ofstream(kept, std::ios::trunc) << strText;
  const Outcome verified = RunCli({"--verify", "--tree", strSet});
  EXPECT_NE(verified.nStatus, 0);
  EXPECT_NE(verified.strErr.find("is not the set's file"), std::string::npos) << verified.strErr;
  std::ofstream(kept, std::ios::trunc) << "korvane-profile 1\nsize 4096 5000 1\n";
  const Outcome broken = RunCli({"--verify", "--tree", strSet});
  EXPECT_EQ(broken.nStatus, 2);
  EXPECT_NE(broken.strErr.find("--profile=korvane-set.profile"), std::string::npos) << broken.strErr;
  EXPECT_NE(broken.strErr.find("line 2: size 4096 5000 is not a bin"), std::string::npos) << broken.strErr;
}

// The tree scanned holds 21 files of 26,007 bytes: a total of 1,000 times its mean is 1,000 files.
TEST_F(TreeProfileTest, ATotalSizeCountsTheFilesByTheProfilesMeanSize) {
  const Outcome made =
      RunCli({"--tree", Set("total"), "--profile", Scanned(), "--total-size", "1238429", "--seed", "1", "--json"});
  ASSERT_EQ(made.nStatus, 0) << made.strErr;
  EXPECT_NE(made.strOut.find("\"files\":1000,"), std::string::npos) << made.strOut;
}

// A link planted in the kept profile's place is not followed: nothing outside the set is read.
TEST_F(TreeProfileTest, AKeptProfileThatIsALinkIsNotFollowed) {
  const std::string strSet = Set("linked");
  ASSERT_EQ(RunCli({"--tree", strSet, "--profile", Scanned(), "--files", "50", "--seed", "1", "-q"}).nStatus, 0);
  const fs::path kept = fs::path(strSet) / "korvane-set.profile";
  fs::rename(kept, m_root / "outside.profile");
  fs::create_symlink(m_root / "outside.profile", kept);
  const Outcome verified = RunCli({"--verify", "--tree", strSet});
  EXPECT_EQ(verified.nStatus, 2) << verified.strErr;
  EXPECT_NE(verified.strErr.find("korvane-set.profile"), std::string::npos) << verified.strErr;
}

TEST_F(TreeProfileTest, Refusals) {
  std::ofstream(m_root / "bad.profile") << "korvane-profile 1\ncolour blue\n";
  // Almost every folder empty: a folder for each file, more than the table may hold.
  std::ofstream(m_root / "sparse.profile")
      << "korvane-profile 1\nsize 0 1 1\nfiles-per-folder 0 1000000\nfiles-per-folder 1 1\n";
  const struct {
    std::vector<std::string> args;
    int nStatus;
    const char* pszWhy;
  } kCases[] = {
      {{"--profile", "fast07", "--files", "3", "--size", "1K"}, 64, "--size cannot be used with --profile"},
      {{"--profile", "fast07", "--files", "3", "--depth", "2"}, 64, "--depth cannot be used with --profile"},
      {{"--profile", "fast07"}, 64, "missing --files for --tree"},
      {{"--profile", "nosuch", "--files", "3"},
       1,
       "--profile nosuch: not a built-in profile (fast07), nor a file that can be read"},
      {{"--profile", (m_root / "bad.profile").string(), "--files", "3"}, 1, "line 2: 'colour' is not a field"},
      {{"--profile", "PROFILE", "--files", "3", "--part", "1/2", "--seed", "1"},
       64,
       "--part with a profile from a file"},
      {{"--profile", "fast07", "--files", "3", "--total-size", "1M"}, 64, "--total-size cannot be used with --files"},
      {{"--files", "3", "--size", "1K", "--total-size", "1M"}, 64, "--total-size belongs to --profile"},
      {{"--profile", "fast07", "--total-size", "0"}, 64, "--total-size takes a size from 1 byte"},
      {{"--profile", (m_root / "sparse.profile").string(), "--files", "20000000"},
       64,
       "the set would have 20000000 folders"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszWhy);
    std::vector<std::string> args = {"--tree", Set("refused")};
    for (const std::string& strArg : c.args) args.push_back(strArg == "PROFILE" ? Scanned() : strArg);
    const Outcome outcome = RunCli(args);
    EXPECT_EQ(outcome.nStatus, c.nStatus) << outcome.strErr;
    EXPECT_NE(outcome.strErr.find(c.pszWhy), std::string::npos) << outcome.strErr;
    EXPECT_FALSE(fs::exists(Set("refused")));
  }
}

}  // namespace
