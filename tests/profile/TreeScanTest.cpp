#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "profile/CProfileText.h"
#include "profile/CTreeScan.h"
#include "profile/SizeBins.h"
#include "ScanFixture.h"

namespace {

TEST(TreeScan, GivesExactlyTheHistogramsOfItsTree) {
  TempFolder temp;
  MakeFixture(temp.Path());
  for (const int nJobs : {1, 8}) {
    SCOPED_TRACE(nJobs);
    CTreeScan scan;
    std::string strError;
    ASSERT_TRUE(scan.Scan(temp.Path().string(), nJobs, strError)) << strError;
    const CProfile& p = scan.Profile();
    // Files: a.txt b.txt c | d.tar.gz .hidden "weird.x y" hard | e.bin; nothing of /usr, nothing twice.
    EXPECT_EQ(p.counts.nFiles, 8u);
    EXPECT_EQ(p.counts.nFolders, 4u);
    EXPECT_EQ(p.counts.nBytes, 10u + 0 + 4096 + 100 + 5 + 3 + 10 + (1 << 20));
    EXPECT_EQ(p.counts.nEmptyFiles, 1u);
    EXPECT_EQ(p.counts.nEmptyFolders, 1u);
    EXPECT_EQ(p.counts.nSymlinks, 2u);
    EXPECT_EQ(p.counts.nHardLinks, 2u);
    EXPECT_EQ(p.counts.nSparseFiles, 1u);
    EXPECT_EQ(p.counts.nUnreadable, 0u);
    EXPECT_EQ(
        p.sizes,
        Histogram(
            {{Bin(0), 1}, {Bin(3), 1}, {Bin(5), 1}, {Bin(10), 2}, {Bin(100), 1}, {Bin(4096), 1}, {Bin(1 << 20), 1}}));
    EXPECT_EQ(p.filesPerFolder, Histogram({{0, 1}, {1, 1}, {3, 1}, {4, 1}}));
    EXPECT_EQ(p.subfoldersPerFolder, Histogram({{0, 2}, {1, 1}, {2, 1}}));
    EXPECT_EQ(p.folderDepths, Histogram({{0, 1}, {1, 2}, {2, 1}}));
    EXPECT_EQ(p.fileDepths, Histogram({{1, 3}, {2, 4}, {3, 1}}));
    EXPECT_EQ(p.nameLengths, Histogram({{1, 1}, {4, 1}, {5, 3}, {7, 1}, {8, 1}, {9, 1}}));
    const std::vector<CProfile::Extension> extensions = {{CProfile::kNone, 3, 4096 + 5 + 10},
                                                         {"txt", 2, 10},
                                                         {"bin", 1, 1 << 20},
                                                         {"gz", 1, 100},
                                                         {CProfile::kOther, 1, 3}};
    EXPECT_EQ(p.extensions, extensions);
  }
}

TEST(TreeScan, ALinkAsTheTreeIsRefusedNotFollowed) {
  TempFolder temp;
  fs::create_directory_symlink("/usr", temp.Path() / "link");
  CTreeScan scan;
  std::string strError;
  EXPECT_FALSE(scan.Scan((temp.Path() / "link").string(), 1, strError));
  EXPECT_NE(strError.find("a link"), std::string::npos) << strError;
}

// Root reads every folder whatever its mode: the scan then runs as nobody, in a child.
TEST(TreeScan, GoesOnPastAFolderItCannotReadAndNamesIt) {
  TempFolder temp;
  fs::create_directory(temp.Path() / "locked");
  WriteFile(temp.Path() / "locked" / "hidden.txt", 1);
  fs::create_directory(temp.Path() / "open");
  WriteFile(temp.Path() / "open" / "seen.txt", 2);
  fs::permissions(temp.Path() / "open", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(temp.Path() / "locked", fs::perms::none);
  int pipes[2];
  ASSERT_EQ(::pipe(pipes), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipes[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    CTreeScan scan;
    std::string strError;
    if (!scan.Scan(temp.Path().string(), 4, strError)) ::_exit(3);
    std::string strReport = CProfileText::Write(scan.Profile());
    for (const CTreeScan::Unreadable& u : scan.UnreadableNamed()) strReport += "unreadable " + u.strPath + "\n";
    const bool bWritten =
        ::write(pipes[1], strReport.data(), strReport.size()) == static_cast<ssize_t>(strReport.size());
    ::_exit(bWritten ? 0 : 4);
  }
  ::close(pipes[1]);
  std::string strReport;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipes[0], buffer, sizeof buffer)) > 0;) strReport.append(buffer, static_cast<size_t>(n));
  ::close(pipes[0]);
  int nStatus = 0;
  ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
  EXPECT_NE(strReport.find("count files 1\n"), std::string::npos) << strReport;
  EXPECT_NE(strReport.find("count unreadable 1\n"), std::string::npos) << strReport;
  EXPECT_NE(strReport.find("unreadable locked\n"), std::string::npos) << strReport;
  EXPECT_NE(strReport.find("extension txt 1 2\n"), std::string::npos) << strReport;
}

TEST(TreeScan, ExtensionsAreTheTextAfterTheLastDot) {
  const struct {
    const char* pszName;
    const char* pszExtension;
  } kCases[] = {
      {"a.txt", "txt"},
      {"a.tar.gz", "gz"},
      {".bashrc", CProfile::kNone},
      {"README", CProfile::kNone},
      {"trailing.", CProfile::kNone},
      {"x.has space", CProfile::kOther},
      {"x.\xE3\x81\x82", CProfile::kOther},
      {"libc.so.6", "6"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszName);
    EXPECT_EQ(CTreeScan::ExtensionOf(c.pszName), c.pszExtension);
  }
}

}  // namespace
