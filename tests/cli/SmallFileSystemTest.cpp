#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

// korvane-cli on real file systems with little space: a loop device, where this machine lets the
// tests mount one (as root); skipped elsewhere.

namespace {

namespace fs = std::filesystem;

class SmallFileSystem : public ::testing::Test {
 protected:
  void MountNew(const std::string& strMake, const std::string& strSize) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    const std::string strImage = dir.Path("fs.img");
    m_strMount = dir.Path("mnt");
    fs::create_directory(m_strMount);
    const std::string strMount = "truncate -s " + strSize + " " + strImage + " && " + strMake + " -q -F " + strImage +
                                 " >/dev/null 2>&1 && mount -o loop " + strImage + " " + m_strMount + " 2>/dev/null";
    if (std::system(strMount.c_str()) != 0) GTEST_SKIP() << "no loop device to mount an image on";
    m_bMounted = true;
  }
  void TearDown() override {
    if (m_bMounted) umount2(m_strMount.c_str(), MNT_DETACH);
  }
  std::string Out() const { return m_strMount + "/out.bin"; }

  // A run that finds the disk full, its standard error a file on that disk: the message reaches
  // it, and nothing of the run is left.
  void ExpectAFullDiskReportedOnIt(const std::vector<std::string>& args) {
    const std::string strErr = m_strMount + "/err.txt";
    std::ofstream{strErr};
    Redirect redirect;
    redirect.pszStderr = strErr.c_str();
    CliProcess::Launch launch;
    launch.redirect = redirect;
    const Outcome outcome = CliProcess(args, launch).Finish();
    const std::string strMessage = TempDir::Read(strErr);
    EXPECT_EQ(outcome.nStatus, 2) << strMessage;
    EXPECT_NE(strMessage.find("ﾃﾞｨｽｸがいっぱいのため、ﾌｧｲﾙ " + Out() + " に書き込めません。"), std::string::npos)
        << strMessage;
    EXPECT_FALSE(fs::exists(Out()));
    fs::remove(strErr);
  }

  TempDir dir;
  std::string m_strMount;
  bool m_bMounted = false;
};

// ext2 cannot set space aside.
class SmallFileSystemTest : public SmallFileSystem {
 protected:
  void SetUp() override { MountNew("mkfs.ext2", "8M"); }
};

// ext4 sets space aside, and a reservation that fails has taken what there was.
class SmallReservingFileSystemTest : public SmallFileSystem {
 protected:
  void SetUp() override { MountNew("mkfs.ext4", "32M"); }
};

const std::vector<std::vector<std::string>>& Contents() {
  static const std::vector<std::vector<std::string>> contents = {
      {}, {"--mode", "fill"}, {"--mode", "random", "--seed", "2"}, {"--mode", "random", "--text-only"}};
  return contents;
}

std::string NameOf(const std::vector<std::string>& content) {
  std::string strName = "undefined";
  for (const std::string& strArg : content) strName += " " + strArg;
  return strName;
}

// Records laid over undefined content have nothing under them on such a file system: the space
// is taken as they are written, and a full disk is reported as a full disk, in either pass.
TEST_F(SmallFileSystemTest, AFullDiskIsReportedAsOneInEitherPass) {
  const std::vector<std::string> records = {
      "--line-breaks", "--sequence-numbers", "--record-length", "78", "--sequence-length", "6"};
  for (const std::vector<std::string>& content : Contents()) {
    SCOPED_TRACE(NameOf(content));
    std::vector<std::string> args = {"--output", Out(), "--size", "20M", "--quiet"};
    args.insert(args.end(), content.begin(), content.end());
    args.insert(args.end(), records.begin(), records.end());
    ExpectAFullDiskReportedOnIt(args);
  }
}

TEST_F(SmallReservingFileSystemTest, AFailedReservationGivesItsSpaceBackBeforeTheMessage) {
  for (const std::vector<std::string>& content : Contents()) {
    for (const bool bRecords : {false, true}) {
      SCOPED_TRACE(NameOf(content) + (bRecords ? " with records" : ""));
      if (content.empty() && !bRecords) continue;  // nothing is reserved for a length alone
      std::vector<std::string> args = {"--output", Out(), "--size", "300M"};
      args.insert(args.end(), content.begin(), content.end());
      if (bRecords) args.insert(args.end(), {"--line-breaks", "--record-length", "78"});
      ExpectAFullDiskReportedOnIt(args);
    }
  }
}

TEST_F(SmallFileSystemTest, RecordsOverUndefinedContentThatFitAreWrittenAndVerify) {
  const std::vector<std::string> args = {
      "--output",          Out(), "--size", "5000001", "--line-breaks", "--sequence-numbers", "--record-length", "100",
      "--sequence-length", "7",   "--quiet"};
  ASSERT_EQ(CliProcess(args).Finish().nStatus, 0);
  std::vector<std::string> verify = args;
  verify.insert(verify.begin(), "--verify");
  verify.pop_back();
  const Outcome outcome = CliProcess(verify).Finish();
  EXPECT_EQ(outcome.nStatus, 0) << outcome.strErr;
}

}  // namespace
