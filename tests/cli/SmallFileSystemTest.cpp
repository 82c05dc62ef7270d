#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

// korvane-cli on a real file system that cannot set space aside (ext2) and has little of it: a
// loop device, where this machine lets the tests mount one (as root); skipped elsewhere.

namespace {

namespace fs = std::filesystem;

class SmallFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    const std::string strImage = dir.Path("fs.img");
    m_strMount = dir.Path("mnt");
    fs::create_directory(m_strMount);
    const std::string strMake = "truncate -s 8M " + strImage + " && mkfs.ext2 -q -F " + strImage +
                                " >/dev/null 2>&1 && mount -o loop " + strImage + " " + m_strMount + " 2>/dev/null";
    if (std::system(strMake.c_str()) != 0) GTEST_SKIP() << "no loop device to mount an ext2 image on";
    m_bMounted = true;
  }
  void TearDown() override {
    if (m_bMounted) umount2(m_strMount.c_str(), MNT_DETACH);
  }
  std::string Out() const { return m_strMount + "/out.bin"; }

  TempDir dir;
  std::string m_strMount;
  bool m_bMounted = false;
};

// Records laid over undefined content have nothing under them on such a file system: the space
// is taken as they are written, and a full disk is reported as a full disk, in either pass.
TEST_F(SmallFileSystemTest, AFullDiskIsReportedAsOneInEitherPass) {
  const std::vector<std::string> records = {"--line-breaks", "--sequence-numbers", "--record-length", "78",
                                            "--sequence-length", "6"};
  const std::vector<std::vector<std::string>> contents = {{}, {"--mode", "fill"}, {"--mode", "random", "--seed", "2"}};
  for (const std::vector<std::string>& content : contents) {
    SCOPED_TRACE(content.empty() ? "undefined" : content[1]);
    std::vector<std::string> args = {"--output", Out(), "--size", "20M", "--quiet"};
    args.insert(args.end(), content.begin(), content.end());
    args.insert(args.end(), records.begin(), records.end());
    const Outcome outcome = CliProcess(args).Finish();
    EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
    EXPECT_NE(outcome.strErr.find("ﾃﾞｨｽｸがいっぱいのため、ﾌｧｲﾙ " + Out() + " に書き込めません。"), std::string::npos)
        << outcome.strErr;
    EXPECT_FALSE(fs::exists(Out()));
  }
}

TEST_F(SmallFileSystemTest, RecordsOverUndefinedContentThatFitAreWrittenAndVerify) {
  const std::vector<std::string> args = {"--output", Out(), "--size", "5000001", "--line-breaks", "--sequence-numbers",
                                         "--record-length", "100", "--sequence-length", "7", "--quiet"};
  ASSERT_EQ(CliProcess(args).Finish().nStatus, 0);
  std::vector<std::string> verify = args;
  verify.insert(verify.begin(), "--verify");
  verify.pop_back();
  const Outcome outcome = CliProcess(verify).Finish();
  EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
}

}  // namespace
