#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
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

// korvane-cli running as a child without a terminal, to be signalled or to have faults preloaded:
// standard input from /dev/null or a file, standard output and error captured, redirected to a
// file, or standard error a pipe whose reader has gone.
class CliProcess {
 public:
  struct Launch {
    const char* pszProgram = KORVANE_CLI;  // or another program, run the same way
    Redirect redirect;
    std::vector<std::pair<std::string, std::string>> env;
    bool bPreloadFaults = false;  // the fault shim, driven by the KORVANE_FAULT_ variables of env
    bool bStderrUnread = false;
    rlim_t nFileSizeLimit = RLIM_INFINITY;
  };

  explicit CliProcess(std::vector<std::string> args) : CliProcess(std::move(args), Launch()) {}
  CliProcess(std::vector<std::string> args, const Launch& launch) {
    args.insert(args.begin(), launch.pszProgram);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0) return;
    if (pipe(errPipe) != 0) {
      close(outPipe[0]);
      close(outPipe[1]);
      return;
    }
    m_pid = fork();
    if (m_pid == 0) {
      const Redirect& redirect = launch.redirect;
      dup2(open(redirect.pszStdin ? redirect.pszStdin : "/dev/null", O_RDONLY), STDIN_FILENO);
      dup2(redirect.pszStdout ? open(redirect.pszStdout, O_WRONLY) : outPipe[1], STDOUT_FILENO);
      dup2(redirect.pszStderr ? open(redirect.pszStderr, O_WRONLY) : errPipe[1], STDERR_FILENO);
      close(outPipe[0]);
      close(errPipe[0]);
      // The language is the test's to choose, never the shell's that runs the tests.
      for (const char* pszName : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(pszName);
      for (const auto& [strName, strValue] : launch.env) setenv(strName.c_str(), strValue.c_str(), 1);
      if (launch.bPreloadFaults) {
        setenv("LD_PRELOAD", KORVANE_FAULT_SHIM, 1);
        // Under the address sanitizer its runtime would have to come first in the preload list.
        const char* pszAsan = getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(pszAsan ? pszAsan : "") + ":verify_asan_link_order=0").c_str(), 1);
      }
      if (launch.nFileSizeLimit != RLIM_INFINITY) {
        const struct rlimit limit = {launch.nFileSizeLimit, launch.nFileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    m_out = outPipe[0];
    m_err = errPipe[0];
    if (launch.bStderrUnread) {
      close(m_err);
      m_err = -1;
    }
  }
  ~CliProcess() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    Finish();
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  void Signal(int nSignal) const { kill(m_pid, nSignal); }

  // Waits until strPath holds at least nBytes; false when the program ended before or after 20 s.
  bool WaitForFile(const std::string& strPath, off_t nBytes) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      struct stat st;
      if (stat(strPath.c_str(), &st) == 0 && st.st_size >= nBytes) return true;
      siginfo_t info = {};
      if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

  // Whether the program ends within the time given; it is left running when it does not.
  bool EndsWithin(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      siginfo_t info = {};
      if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // Reads what the program writes until it ends; its exit status, or 128 + the signal. A child
  // that could not be started has the status -1.
  Outcome Finish() {
    Outcome outcome;
    if (m_pid <= 0) return outcome;
    pollfd fds[] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    std::string* texts[] = {&outcome.strOut, &outcome.strErr};
    int nOpen = (m_out >= 0) + (m_err >= 0);
    while (nOpen > 0 && poll(fds, 2, -1) > 0) {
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
    m_out = m_err = -1;
    int nWait = 0;
    waitpid(m_pid, &nWait, 0);
    m_pid = -1;
    outcome.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : 128 + WTERMSIG(nWait);
    return outcome;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
};

// A command line of its common part and the options one case adds.
inline std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Runs korvane-cli to its end.
inline Outcome RunCli(std::vector<std::string> args, Redirect redirect = {}) {
  CliProcess::Launch launch;
  launch.redirect = redirect;
  return CliProcess(std::move(args), launch).Finish();
}
