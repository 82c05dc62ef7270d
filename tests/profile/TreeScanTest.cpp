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

namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string strTemplate = (fs::temp_directory_path() / "korvane-scan-XXXXXX").string();
    m_path = ::mkdtemp(strTemplate.data());
    fs::permissions(m_path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  ~TempFolder() {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, error)) {
      if (entry.is_directory(error) && !entry.is_symlink(error)) fs::permissions(entry.path(), fs::perms::owner_all, error);
    }
    fs::remove_all(m_path, error);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

void WriteFile(const fs::path& path, size_t nSize) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(nSize, 'x');
}

std::uint64_t Bin(std::uint64_t nSize) { return static_cast<std::uint64_t>(SizeBins::BinOf(nSize)); }

CHistogram Histogram(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> counts) {
  CHistogram histogram;
  for (const auto& [nValue, nCount] : counts) histogram.Add(nValue, nCount);
  return histogram;
}

// A tree with one of each thing a scan counts, and two links that lead out of it and round it.
void MakeFixture(const fs::path& root) {
  WriteFile(root / "a.txt", 10);
  WriteFile(root / "b.txt", 0);
  WriteFile(root / "c", 4096);
  fs::create_directory(root / "sub");
  WriteFile(root / "sub" / "d.tar.gz", 100);
  WriteFile(root / "sub" / ".hidden", 5);
  WriteFile(root / "sub" / "weird.x y", 3);
  fs::create_hard_link(root / "a.txt", root / "sub" / "hard");
  fs::create_directory_symlink("/usr", root / "sub" / "outside");
  fs::create_directory_symlink("..", root / "sub" / "loop");
  fs::create_directory(root / "sub" / "deep");
  {
    std::ofstream sparse(root / "sub" / "deep" / "e.bin");
  }
  fs::resize_file(root / "sub" / "deep" / "e.bin", 1 << 20);
  fs::create_directory(root / "empty");
}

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
    EXPECT_EQ(p.sizes, Histogram({{Bin(0), 1}, {Bin(3), 1}, {Bin(5), 1}, {Bin(10), 2}, {Bin(100), 1}, {Bin(4096), 1},
                                  {Bin(1 << 20), 1}}));
    EXPECT_EQ(p.filesPerFolder, Histogram({{0, 1}, {1, 1}, {3, 1}, {4, 1}}));
    EXPECT_EQ(p.subfoldersPerFolder, Histogram({{0, 2}, {1, 1}, {2, 1}}));
    EXPECT_EQ(p.folderDepths, Histogram({{0, 1}, {1, 2}, {2, 1}}));
    EXPECT_EQ(p.fileDepths, Histogram({{1, 3}, {2, 4}, {3, 1}}));
    EXPECT_EQ(p.nameLengths, Histogram({{1, 1}, {4, 1}, {5, 3}, {7, 1}, {8, 1}, {9, 1}}));
    const std::vector<CProfile::Extension> extensions = {
        {CProfile::kNone, 3, 4096 + 5 + 10}, {"txt", 2, 10}, {"bin", 1, 1 << 20}, {"gz", 1, 100}, {CProfile::kOther, 1, 3}};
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
    const bool bWritten = ::write(pipes[1], strReport.data(), strReport.size()) == static_cast<ssize_t>(strReport.size());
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
      {"a.txt", "txt"}, {"a.tar.gz", "gz"}, {".bashrc", CProfile::kNone}, {"README", CProfile::kNone},
      {"trailing.", CProfile::kNone}, {"x.has space", CProfile::kOther}, {"x.\xE3\x81\x82", CProfile::kOther},
      {"libc.so.6", "6"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszName);
    EXPECT_EQ(CTreeScan::ExtensionOf(c.pszName), c.pszExtension);
  }
}

}  // namespace
