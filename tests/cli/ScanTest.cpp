#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "CliProcess.h"

namespace {

namespace fs = std::filesystem;

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string strTemplate = (fs::temp_directory_path() / "korvane-cli-scan-XXXXXX").string();
    m_root = ::mkdtemp(strTemplate.data());
    fs::create_directories(m_root / "tree" / "sub");
    std::ofstream(m_root / "tree" / "a.txt") << "hello";
    std::ofstream(m_root / "tree" / "sub" / "b.c") << "int x;";
  }
  void TearDown() override { fs::remove_all(m_root); }
  std::string Tree() const { return (m_root / "tree").string(); }
  std::string Out() const { return (m_root / "tree.profile").string(); }

  fs::path m_root;
};

TEST_F(ScanTest, WritesTheProfileAndReportsWhatItCounted) {
  const Outcome scanned = RunCli({"--scan", Tree(), "--profile-out", Out(), "--json"});
  ASSERT_EQ(scanned.nStatus, 0) << scanned.strErr;
  EXPECT_NE(scanned.strOut.find("\"files\":2,\"folders\":2,\"bytes\":11"), std::string::npos) << scanned.strOut;
  EXPECT_NE(scanned.strOut.find("\"outcome\":\"completed\""), std::string::npos) << scanned.strOut;
  std::ifstream in(Out());
  const std::string strText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(strText.rfind("korvane-profile 1\n", 0), 0u) << strText;
  EXPECT_NE(strText.find("\nextension txt 1 5\n"), std::string::npos) << strText;
  EXPECT_FALSE(fs::exists(Out() + ".part"));
}

// The tree scanned is never written: not the profile, not through a link to it.
TEST_F(ScanTest, NeverWritesInsideTheTree) {
  fs::create_directory_symlink(Tree(), m_root / "via");
  for (const std::string& strOut :
       {Tree() + "/p.profile", (m_root / "via" / "p.profile").string(), Tree() + "/sub/new.profile"}) {
    SCOPED_TRACE(strOut);
    const Outcome refused = RunCli({"--scan", Tree(), "--profile-out", strOut});
    EXPECT_EQ(refused.nStatus, 1);
    EXPECT_NE(refused.strErr.find("which a scan never writes in"), std::string::npos) << refused.strErr;
    EXPECT_FALSE(fs::exists(strOut));
  }
}

// The profile is written under a new name only: a link planted there is not written through.
TEST_F(ScanTest, ALinkWhereTheProfileIsWrittenIsLeftAlone) {
  std::ofstream(m_root / "victim") << "keep";
  fs::create_symlink(m_root / "victim", Out() + ".part");
  const Outcome refused = RunCli({"--scan", Tree(), "--profile-out", Out()});
  EXPECT_EQ(refused.nStatus, 2) << refused.strErr;
  std::ifstream in(m_root / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "keep");
  EXPECT_TRUE(fs::is_symlink(Out() + ".part"));
  EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(ScanTest, BadUsage) {
  const struct {
    std::vector<std::string> args;
    const char* pszWhy;
  } kCases[] = {
      {{"--scan", "/usr"}, "missing --profile-out for --scan"},
      {{"--profile-out", "x"}, "--profile-out belongs to --scan PATH"},
      {{"--scan", "/usr", "--profile-out", "x", "--files", "3"}, "--files cannot be used with --scan"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszWhy);
    const Outcome outcome = RunCli(c.args);
    EXPECT_EQ(outcome.nStatus, 64);
    EXPECT_NE(outcome.strErr.find(c.pszWhy), std::string::npos) << outcome.strErr;
  }
}

}  // namespace
