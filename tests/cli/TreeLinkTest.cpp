#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

// Names that others plant in a set's folder, before a run or while it runs (the fault shim plants
// them at a chosen create, mkdir or rename): links to files and folders elsewhere, FIFOs, devices,
// files renamed over the set's. Each run ends with a clear message, and nothing outside the set's
// folder is read, written or removed; verify follows no link and opens nothing but plain files.

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// 24 files "00".."23", six in each of the folders 0..3, made one at a time in order: file i is the
// (i + 1)th file created, after SHA256SUMS's temporary name with --checksums.
const Args kSet = {"--files", "24", "--size", "1K-4K", "--depth", "1", "--width", "4", "--seed", "4", "-j", "1"};

Args SetIn(const std::string& strRoot, Args more = {}) {
  Args args = {"--tree", strRoot, "-m", "random"};
  args.insert(args.end(), kSet.begin(), kSet.end());
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Every entry below root, not followed: a file's bytes and modification time, or what else it is.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(root))) return entries;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string strName = path.lexically_relative(root).string();
    struct stat st;
    lstat(path.c_str(), &st);
    if (S_ISLNK(st.st_mode)) {
      entries[strName] = "(link to " + fs::read_symlink(path).string() + ")";
    } else if (S_ISFIFO(st.st_mode)) {
      entries[strName] = "(fifo)";
    } else if (S_ISCHR(st.st_mode)) {
      entries[strName] = "(device)";
    } else if (S_ISDIR(st.st_mode)) {
      entries[strName] = "(folder)";
    } else {
      entries[strName] = TempDir::Read(path.string()) + " @" + std::to_string(st.st_mtim.tv_sec) + "." +
                         std::to_string(st.st_mtim.tv_nsec);
    }
  }
  return entries;
}

// The names in one folder that anything opened, or read from, while it watched.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& strFolder) : m_fd(inotify_init1(IN_NONBLOCK)) {
    inotify_add_watch(m_fd, strFolder.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~OpenWatch() { close(m_fd); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  std::set<std::string> Opened() const {
    std::set<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* pEvent = reinterpret_cast<const inotify_event*>(p);
        names.insert(pEvent->len ? pEvent->name : "(the folder)");
        p += sizeof(inotify_event) + pEvent->len;
      }
    }
    return names;
  }

 private:
  int m_fd;
};

class TreeLinkTest : public ::testing::Test {
 protected:
  TreeLinkTest() {
    fs::create_directory(Outside());
    dir.Write("outside/precious", "someone else's file");
    dir.Write("outside/00", "someone else's 00");
    dir.Write("outside/01", "someone else's 01");
    dir.Write("outside/02", "someone else's 02");
  }
  std::string Set() const { return dir.Path("set"); }
  std::string Outside() const { return dir.Path("outside"); }
  // A run with a name planted at the nth call of a kind, and maybe a fault on a file.
  static CliProcess::Launch Planting(const char* pszCall, int nNth, const std::string& strAt,
                                     const std::string& strWhat) {
    CliProcess::Launch launch;
    launch.bPreloadFaults = true;
    launch.env = {{"KORVANE_PLANT_CALL", pszCall},
                  {"KORVANE_PLANT_NTH", std::to_string(nNth)},
                  {"KORVANE_PLANT_AT", strAt},
                  {"KORVANE_PLANT_WHAT", strWhat}};
    return launch;
  }
  TempDir dir;
};

bool Says(const Outcome& outcome, const std::string& strText) {
  return outcome.strErr.find(strText) != std::string::npos;
}

TEST_F(TreeLinkTest, ANamePlantedWhileTheSetIsMadeIsNeitherWrittenThroughNorLeftBehind) {
  const auto outsideBefore = Snapshot(Outside());
  const std::string strPrecious = Outside() + "/precious";
  const auto preciousTime = fs::last_write_time(strPrecious);
  const struct {
    const char* pszName;  // planted in the set's folder
    const char* pszWhat;
    int nCreate;  // which create it comes before
    Args more;
  } cases[] = {
      {".korvane-set.tsv.part", "link:", 25, {}},
      {".SHA256SUMS.part", "link:", 1, {"--checksums"}},
      {".korvane-set.tsv.part", "link:", 26, {"--checksums"}},
      // The manifest cannot be written once SHA256SUMS is in place: that goes too.
      {".korvane-set.tsv.part", "fifo", 26, {"--checksums"}},
      // At a file's own name, just before it is made.
      {"0/04", "link:", 5, {}},
      {"0/04", "fifo", 5, {"--checksums"}},
  };
  for (const bool bNoOpenat2 : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.pszWhat << " at " << c.pszName << " before create #" << c.nCreate
                                      << (c.more.empty() ? "" : " with --checksums")
                                      << (bNoOpenat2 ? ", a kernel without openat2" : ""));
      fs::remove_all(Set());
      const std::string strWhat = std::string(c.pszWhat) + (c.pszWhat[0] == 'l' ? strPrecious : "");
      const std::string strAt = Set() + "/" + c.pszName;
      CliProcess::Launch launch = Planting("create", c.nCreate, strAt, strWhat);
      if (bNoOpenat2) launch.env.push_back({"KORVANE_FAULT_NO_OPENAT2", "1"});
      const Outcome outcome = CliProcess(SetIn(Set(), c.more), launch).Finish();
      ASSERT_TRUE(Says(outcome, "fault-shim: planted")) << outcome.strErr;
      EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
      EXPECT_TRUE(Says(outcome, strAt)) << "the message names the planted name: " << outcome.strErr;
      EXPECT_EQ(Snapshot(Outside()), outsideBefore) << "nothing outside the set is written";
      const auto left = Snapshot(Set());
      const bool bInFolder = std::string(c.pszName).find('/') != std::string::npos;
      EXPECT_EQ(left.size(), bInFolder ? 2u : 1u) << "only the planted name (and its folder) is left";
      const auto planted = left.find(c.pszName);
      EXPECT_TRUE(planted != left.end() &&
                  planted->second == (c.pszWhat[0] == 'l' ? "(link to " + strPrecious + ")" : "(fifo)"))
          << "the planted name is left as it was planted";
      // Each row from the same outside files.
      dir.Write("outside/precious", "someone else's file");
      fs::last_write_time(strPrecious, preciousTime);
    }
  }
}

TEST_F(TreeLinkTest, ALinkWhereTheSetMakesAFolderIsNotTheSetsFolder) {
  // Before the run, in a folder that parts share: a link where the part makes a folder, and
  // links that lead nowhere yet at its pieces' names, which a write through them would make.
  fs::create_directory(Outside() + "/empty");
  const auto outsideBefore = Snapshot(Outside());
  const struct {
    const char* pszName;
    const char* pszTarget;
    Args more;
    int nStatus;
    const char* pszSaid;
  } before[] = {
      {"0", "../outside/empty", {}, 2, "/0: a link"},
      {"korvane-set.tsv.1-of-2", "../outside/new", {}, 1, "/korvane-set.tsv.1-of-2: already there"},
      {".SHA256SUMS.1-of-2.part", "../outside/new", {"--checksums"}, 1, "/.SHA256SUMS.1-of-2.part: already there"},
  };
  for (const auto& c : before) {
    SCOPED_TRACE(testing::Message() << "a link at " << c.pszName << " before part 1/2");
    fs::remove_all(Set());
    fs::create_directory(Set());
    fs::create_symlink(c.pszTarget, Set() + "/" + c.pszName);
    Args more = c.more;
    more.insert(more.end(), {"--part", "1/2"});
    const Outcome part = RunCli(SetIn(Set(), more));
    EXPECT_EQ(part.nStatus, c.nStatus) << part.strErr;
    EXPECT_TRUE(Says(part, Set() + c.pszSaid)) << part.strErr;
    EXPECT_EQ(Snapshot(Outside()), outsideBefore);
    EXPECT_EQ(Snapshot(Set()),
              (std::map<std::string, std::string>{{c.pszName, "(link to " + std::string(c.pszTarget) + ")"}}));
  }

  // During the run, just before the set makes its second folder (the set's own is the first).
  for (const bool bNoOpenat2 : {false, true}) {
    SCOPED_TRACE(bNoOpenat2 ? "a kernel without openat2" : "openat2");
    fs::remove_all(Set());
    CliProcess::Launch launch = Planting("mkdir", 3, Set() + "/1", "link:" + Outside());
    if (bNoOpenat2) launch.env.push_back({"KORVANE_FAULT_NO_OPENAT2", "1"});
    const Outcome outcome = CliProcess(SetIn(Set()), launch).Finish();
    ASSERT_TRUE(Says(outcome, "fault-shim: planted")) << outcome.strErr;
    EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
    EXPECT_TRUE(Says(outcome, Set() + "/1: a link")) << outcome.strErr;
    EXPECT_EQ(Snapshot(Outside()), outsideBefore);
    EXPECT_EQ(Snapshot(Set()), (std::map<std::string, std::string>{{"1", "(link to " + Outside() + ")"}}));
  }
}

TEST_F(TreeLinkTest, TheCleanUpRemovesOnlyWhatTheRunMadeWhileItIsStillThat) {
  dir.Write("stranger", "a stranger's file");
  const auto outsideBefore = Snapshot(Outside());
  // File 3/23 fails, so that the run cleans up after what was planted.
  const auto failingLast = [&](CliProcess::Launch launch) {
    launch.env.insert(launch.env.end(), {{"KORVANE_FAULT_FILE", fs::canonical(dir.Root()).string() + "/set/3/23"},
                                         {"KORVANE_FAULT_CALL", "pwrite"},
                                         {"KORVANE_FAULT_NTH", "1"},
                                         {"KORVANE_FAULT_WITH", "EIO"}});
    return launch;
  };
  {
    SCOPED_TRACE("folder 0 swapped for a link to a folder that holds files of the set's names");
    fs::remove_all(Set());
    // Before file 03 is made: 00 to 02 are there.
    const Outcome outcome =
        CliProcess(SetIn(Set()), failingLast(Planting("create", 4, Set() + "/0", "swap:" + Outside()))).Finish();
    ASSERT_TRUE(Says(outcome, "fault-shim: planted")) << outcome.strErr;
    EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
    EXPECT_TRUE(Says(outcome, Set() + "/0: a link")) << outcome.strErr;
    EXPECT_EQ(Snapshot(Outside()), outsideBefore) << "nothing outside is written or removed";
    const auto left = Snapshot(Set());
    EXPECT_EQ(left.at("0"), "(link to " + Outside() + ")");
    // The run's files, moved away by another, are no longer under the set's names: they stay.
    EXPECT_TRUE(left.contains("0.away/00"));
  }
  {
    SCOPED_TRACE("a stranger's file renamed over file 01 while file 09 is made");
    fs::remove_all(Set());
    const Outcome outcome =
        CliProcess(SetIn(Set()), failingLast(Planting("create", 10, Set() + "/0/01", "move:" + dir.Path("stranger"))))
            .Finish();
    ASSERT_TRUE(Says(outcome, "fault-shim: planted")) << outcome.strErr;
    ASSERT_TRUE(Says(outcome, "fault-shim: pwrite")) << outcome.strErr;
    EXPECT_EQ(outcome.nStatus, 2) << outcome.strErr;
    const auto left = Snapshot(Set());
    EXPECT_EQ(left.size(), 2u) << "the run's own files are gone";
    ASSERT_TRUE(left.contains("0/01"));
    EXPECT_EQ(left.at("0/01").substr(0, 17), "a stranger's file");
    EXPECT_EQ(Snapshot(Outside()), outsideBefore);
  }
}

TEST_F(TreeLinkTest, VerifyFollowsNoLinkAndOpensNothingButPlainFiles) {
  ASSERT_EQ(RunCli(SetIn(Set(), {"-q"})).nStatus, 0);
  const std::string strMember = Set() + "/0/01";
  const std::string strCopy = Outside() + "/copy-of-01";
  fs::copy_file(strMember, strCopy);
  fs::create_directory(Outside() + "/copy-of-1");
  for (const auto& entry : fs::directory_iterator(Set() + "/1")) {
    fs::copy_file(entry.path(), Outside() + "/copy-of-1/" + entry.path().filename().string());
  }
  fs::copy_file(Set() + "/korvane-set.tsv", Outside() + "/copy-of-manifest");
  mkfifo((Outside() + "/fifo").c_str(), 0600);
  const auto outsideBefore = Snapshot(Outside());
  const std::string strMemberBytes = TempDir::Read(strMember);
  const struct {
    const char* pszKind;
    const char* pszPlanted;  // in the set's folder
    std::function<bool(const std::string&)> plant;
    const char* pszSaid;
    int nStatus = 4;
  } cases[] = {
      // Its own bytes, elsewhere: followed, it would pass.
      {"a link to a copy of the member", "0/01",
       [&](const std::string& p) { return symlink(strCopy.c_str(), p.c_str()) == 0; }, "0/01: a link"},
      {"a link to a device", "0/01", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; },
       "0/01: a link"},
      {"a link to a FIFO elsewhere", "0/01",
       [&](const std::string& p) { return symlink((Outside() + "/fifo").c_str(), p.c_str()) == 0; }, "0/01: a link"},
      {"a FIFO", "0/01", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }, "0/01: not a plain file"},
      {"a device", "0/01", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
       "0/01: not a plain file"},
      {"a link to a copy of a folder", "1",
       [&](const std::string& p) { return symlink((Outside() + "/copy-of-1").c_str(), p.c_str()) == 0; }, "1: a link"},
      // The manifest itself: the set cannot be read.
      {"a link to a copy of the manifest", "korvane-set.tsv",
       [&](const std::string& p) { return symlink((Outside() + "/copy-of-manifest").c_str(), p.c_str()) == 0; },
       "korvane-set.tsv: a link", 2},
      {"a FIFO for the manifest", "korvane-set.tsv", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; },
       "korvane-set.tsv: not a plain file", 2},
  };
  for (const bool bNoOpenat2 : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.pszKind << (bNoOpenat2 ? ", a kernel without openat2" : ""));
      const std::string strPlanted = Set() + "/" + c.pszPlanted;
      const std::string strAway = dir.Path("away");
      fs::rename(strPlanted, strAway);
      if (!c.plant(strPlanted)) {
        fs::rename(strAway, strPlanted);
        std::cerr << "  (" << c.pszKind << " cannot be made here: not tried)\n";
        continue;
      }
      const OpenWatch outside(Outside());
      const OpenWatch outsideFolder(Outside() + "/copy-of-1");
      const OpenWatch folder(fs::path(strPlanted).parent_path().string());
      CliProcess::Launch launch;
      if (bNoOpenat2) {
        launch.bPreloadFaults = true;
        launch.env = {{"KORVANE_FAULT_NO_OPENAT2", "1"}};
      }
      const Outcome outcome = CliProcess({"--verify", "--tree", Set()}, launch).Finish();
      EXPECT_EQ(outcome.nStatus, c.nStatus) << outcome.strErr;
      EXPECT_TRUE(Says(outcome, Set() + "/" + c.pszSaid)) << outcome.strErr;
      EXPECT_EQ(outside.Opened(), std::set<std::string>()) << "nothing outside is opened";
      EXPECT_EQ(outsideFolder.Opened(), std::set<std::string>());
      EXPECT_FALSE(folder.Opened().contains(fs::path(strPlanted).filename().string()))
          << "what is planted is not opened";
      EXPECT_EQ(Snapshot(Outside()), outsideBefore);
      fs::remove(strPlanted);
      fs::rename(strAway, strPlanted);
    }
  }
  EXPECT_EQ(TempDir::Read(strMember), strMemberBytes);
  EXPECT_EQ(RunCli({"--verify", "--tree", Set()}).nStatus, 0) << "the set is whole again";
}

// A signal that comes once the set's folder is made, while the sizes of a large set are summed,
// before any file: the folder goes, and the run says it was cancelled.
TEST_F(TreeLinkTest, ASignalBeforeAnyFileLeavesNoFolder) {
  CliProcess cli({"--tree", Set(), "--files", "30000000", "--size", "1", "-m", "fill"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(Set()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  ASSERT_TRUE(fs::exists(Set()));
  cli.Signal(SIGTERM);
  const Outcome outcome = cli.Finish();
  EXPECT_EQ(outcome.nStatus, 3) << outcome.strErr;
  EXPECT_FALSE(fs::exists(Set())) << "the folder the run made is gone";
}

}  // namespace
