#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

struct Outcome {
  int nStatus = -1;
  std::string strOut;
  std::string strErr;
};

// Files that stand in for the captured standard output or error (e.g. /dev/full), and for
// standard input (/dev/null unless named).
struct Redirect {
  const char* pszStdout = nullptr;
  const char* pszStderr = nullptr;
  const char* pszStdin = nullptr;
};

// Runs korvane-cli without a terminal: standard input from /dev/null or a file, standard output
// and error captured. With nInterruptAfterMs it sends SIGINT as Ctrl+C would, that many milliseconds after
// the start.
inline Outcome RunCli(std::vector<std::string> args, int nInterruptAfterMs = -1, Redirect redirect = {}) {
  args.insert(args.begin(), KORVANE_CLI);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0) return {};
  if (pipe(errPipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open(redirect.pszStdin ? redirect.pszStdin : "/dev/null", O_RDONLY), STDIN_FILENO);
    dup2(redirect.pszStdout ? open(redirect.pszStdout, O_WRONLY) : outPipe[1], STDOUT_FILENO);
    dup2(redirect.pszStderr ? open(redirect.pszStderr, O_WRONLY) : errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(errPipe[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (nInterruptAfterMs >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(nInterruptAfterMs));
    kill(pid, SIGINT);
  }
  Outcome outcome;
  pollfd fds[] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* texts[] = {&outcome.strOut, &outcome.strErr};
  for (int nOpen = 2; nOpen > 0 && poll(fds, 2, -1) > 0;) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
        continue;
      }
      close(fds[i].fd);
      fds[i].fd = -1;
      --nOpen;
    }
  }
  int nWait = 0;
  waitpid(pid, &nWait, 0);
  outcome.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : 128 + WTERMSIG(nWait);
  return outcome;
}
