#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

// The progress line on a real terminal (a pseudo-terminal) of a given width: every drawing of it
// fits in the width, so that none wraps and leaves a line behind; the folder's name gives way
// first; a terminal made narrower meanwhile (SIGWINCH) is kept to from then on.

namespace {

using Args = std::vector<std::string>;

// Columns as a terminal counts them for the texts these lines hold: ASCII and half-width
// katakana (U+FF61-U+FF9F) one, other characters of three bytes (kana, kanji) two.
int Columns(const std::string& strText) {
  int nColumns = 0;
  for (size_t i = 0; i < strText.size();) {
    const auto ch = static_cast<unsigned char>(strText[i]);
    if (ch < 0x80) {
      ++nColumns;
      ++i;
      continue;
    }
    const bool bHalfWidth =
        ch == 0xEF && i + 1 < strText.size() &&
        (static_cast<unsigned char>(strText[i + 1]) == 0xBD || static_cast<unsigned char>(strText[i + 1]) == 0xBE);
    nColumns += bHalfWidth ? 1 : 2;
    i += ch >= 0xF0 ? 4 : ch >= 0xE0 ? 3 : 2;
  }
  return nColumns;
}

struct Screen {
  std::vector<std::string> drawings;  // each drawing of the line, without its "\r\033[K"
  size_t nNarrowedAt = 0;             // the drawings before the terminal was made narrower
  int nStatus = -1;
};

// Runs korvane-cli with standard error on a terminal nColumns wide; once the line has been drawn
// nNarrowAfter times, the terminal is made nNarrowTo wide and the program told (0: never).
Screen RunOnTerminal(Args args, unsigned short nColumns, size_t nNarrowAfter = 0, unsigned short nNarrowTo = 0) {
  args.insert(args.begin(), KORVANE_CLI);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Screen screen;
  struct winsize size = {24, nColumns, 0, 0};
  int fdMaster = -1;
  int fdSlave = -1;
  if (openpty(&fdMaster, &fdSlave, nullptr, nullptr, &size) != 0) return screen;
  const pid_t pid = fork();
  if (pid == 0) {
    const int fdNull = open("/dev/null", O_RDWR);
    dup2(fdNull, STDIN_FILENO);
    dup2(fdNull, STDOUT_FILENO);
    dup2(fdSlave, STDERR_FILENO);
    close(fdMaster);
    alarm(60);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fdSlave);
  std::string strScreen;
  bool bNarrowed = false;
  for (;;) {
    pollfd fd = {fdMaster, POLLIN, 0};
    if (poll(&fd, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(fdMaster, buffer, sizeof buffer);
      if (n <= 0) break;
      strScreen.append(buffer, static_cast<size_t>(n));
    }
    size_t nDrawn = 0;
    for (size_t i = strScreen.find("\r\033[K"); i != std::string::npos; i = strScreen.find("\r\033[K", i + 1)) ++nDrawn;
    if (nNarrowAfter > 0 && !bNarrowed && nDrawn >= nNarrowAfter) {
      size.ws_col = nNarrowTo;
      ioctl(fdMaster, TIOCSWINSZ, &size);
      kill(pid, SIGWINCH);
      bNarrowed = true;
      screen.nNarrowedAt = nDrawn;
    }
  }
  close(fdMaster);
  int nWait = 0;
  waitpid(pid, &nWait, 0);
  screen.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
  for (size_t i = strScreen.find("\r\033[K"); i != std::string::npos;) {
    const size_t nFrom = i + 4;
    i = strScreen.find("\r\033[K", nFrom);
    const std::string strDrawn = strScreen.substr(nFrom, (i == std::string::npos ? strScreen.size() : i) - nFrom);
    screen.drawings.push_back(strDrawn.substr(0, strDrawn.find_first_of("\r\n")));
  }
  return screen;
}

class ProgressLineTest : public ::testing::Test {
 protected:
  std::string Set() const { return dir.Path("a-folder-whose-name-alone-is-wider-than-the-terminal"); }
  TempDir dir;
};

TEST_F(ProgressLineTest, ASetsLineFitsTheTerminalAndFollowsItsWidth) {
  const Screen screen = RunOnTerminal({"--tree", Set(), "--files", "20000", "--size", "16K", "-m", "fill"}, 50, 2, 30);
  ASSERT_EQ(screen.nStatus, 0);
  ASSERT_GT(screen.nNarrowedAt, 0u) << "drawn too few times to narrow the terminal meanwhile";
  ASSERT_GT(screen.drawings.size(), screen.nNarrowedAt + 1);
  for (size_t i = 0; i < screen.drawings.size(); ++i) {
    SCOPED_TRACE(screen.drawings[i]);
    EXPECT_LT(Columns(screen.drawings[i]), 50);
    // The folder gives way first: what follows it is all there at 50 columns.
    if (i < screen.nNarrowedAt) {
      EXPECT_EQ(screen.drawings[i].rfind("...", 0), 0u);
      EXPECT_NE(screen.drawings[i].find(": "), std::string::npos);
      EXPECT_NE(screen.drawings[i].find(" files  "), std::string::npos);
    }
  }
  // The drawing under way when the terminal changed may be of the old width; the last is not.
  EXPECT_LT(Columns(screen.drawings.back()), 30) << screen.drawings.back();
  EXPECT_NE(screen.drawings.back().find("20000 / 20000"), std::string::npos) << screen.drawings.back();
}

TEST_F(ProgressLineTest, AFilesLineFitsANarrowTerminal) {
  const Screen screen = RunOnTerminal({"--output", dir.Path("out.bin"), "--size", "64M", "-m", "fill"}, 24);
  ASSERT_EQ(screen.nStatus, 0);
  ASSERT_FALSE(screen.drawings.empty());
  for (const std::string& strDrawn : screen.drawings) EXPECT_LT(Columns(strDrawn), 24) << strDrawn;
}

TEST_F(ProgressLineTest, AWideTerminalShowsTheWholeLine) {
  const Screen screen = RunOnTerminal({"--tree", Set(), "--files", "3", "--size", "1K", "-m", "fill"}, 200);
  ASSERT_EQ(screen.nStatus, 0);
  ASSERT_FALSE(screen.drawings.empty());
  EXPECT_EQ(screen.drawings.back().rfind(Set() + ": 3 / 3 files", 0), 0u) << screen.drawings.back();
}

}  // namespace
