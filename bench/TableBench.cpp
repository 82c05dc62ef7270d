// The speed table: whole korvane-cli processes against whole processes of the programs they are
// measured by, each pair run back to back on fresh files (every output is removed, untimed, before
// and after each run), the order within a pair alternating. Prints per case the medians, the
// median of the pairs' ratios with their spread, and the target; then the peak resident memory of
// a run of each case at the largest size.
//
//   korvane_table_bench [--runs N] [--size BYTES] [--dir DIR] [--cores N] [--only TEXT]
//                       [--no-memory]
//
// --cores N runs everything on the first N processors this program may use.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

struct Outcome {
  double nSeconds;
  long nPeakKiB;
};

// Runs argv to its end with standard output thrown away; any failure ends the benchmark, since a
// ratio against a run that failed means nothing.
Outcome RunProcess(const Args& args) {
  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (pid == 0) {
    const int fdNull = ::open("/dev/null", O_WRONLY);
    if (fdNull >= 0) ::dup2(fdNull, STDOUT_FILENO);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
  }
  int nStatus = 0;
  struct rusage usage {};
  while (::wait4(pid, &nStatus, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      std::exit(2);
    }
  }
  const double nSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
    std::string strCommand;
    for (const std::string& s : args) strCommand += " " + s;
    std::fprintf(stderr, "failed (status %d):%s\n", nStatus, strCommand.c_str());
    std::exit(2);
  }
  return {nSeconds, usage.ru_maxrss};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void WriteFile(const std::string& strPath, const std::string& strBytes) {
  std::FILE* f = std::fopen(strPath.c_str(), "wb");
  if (!f || std::fwrite(strBytes.data(), 1, strBytes.size(), f) != strBytes.size() || std::fclose(f) != 0) {
    std::perror(strPath.c_str());
    std::exit(2);
  }
}

void PinToFirstProcessors(int nCores) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    std::perror("sched_getaffinity");
    std::exit(2);
  }
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int nTaken = 0;
  for (int i = 0; i < CPU_SETSIZE && nTaken < nCores; ++i) {
    if (CPU_ISSET(i, &allowed)) {
      CPU_SET(i, &chosen);
      ++nTaken;
    }
  }
  if (nTaken < nCores || ::sched_setaffinity(0, sizeof chosen, &chosen) != 0) {
    std::fprintf(stderr, "cannot run on %d processors\n", nCores);
    std::exit(2);
  }
}

struct Row {
  std::string strName;
  Args korvaneOptions;  // after --output, --size and --quiet
  std::string strPeer;  // the peer's name in the table
  double nTarget;       // the ratio to stay at or under
};

}  // namespace

int main(int argc, char* argv[]) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int nRuns = 7;
  long long nSize = 1LL << 30;
  std::string strDir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  int nCores = 0;
  std::string strOnly;
  bool bMemory = true;
  for (int i = 1; i < argc; ++i) {
    const std::string strOption = argv[i];
    const bool bHasValue = i + 1 < argc;
    if (strOption == "--runs" && bHasValue) {
      nRuns = std::max(1, std::atoi(argv[++i]));
    } else if (strOption == "--size" && bHasValue) {
      nSize = std::atoll(argv[++i]);
    } else if (strOption == "--dir" && bHasValue) {
      strDir = argv[++i];
    } else if (strOption == "--cores" && bHasValue) {
      nCores = std::atoi(argv[++i]);
    } else if (strOption == "--only" && bHasValue) {
      strOnly = argv[++i];
    } else if (strOption == "--no-memory") {
      bMemory = false;
    } else {
      std::fprintf(stderr,
                   "usage: korvane_table_bench [--runs N] [--size BYTES] [--dir DIR] [--cores N] [--only TEXT] "
                   "[--no-memory]\n");
      return 64;
    }
  }
  if (nCores > 0) PinToFirstProcessors(nCores);

  std::string strTemplate = strDir + "/korvane-table-XXXXXX";
  if (!::mkdtemp(strTemplate.data())) {
    std::perror(strTemplate.c_str());
    return 2;
  }
  const std::string strWork = strTemplate;
  const std::string strOut = strWork + "/out";
  const std::string strInput10 = strWork + "/in10";
  const std::string strInput65537 = strWork + "/in65537";
  WriteFile(strInput10, "0123456789");
  std::string strLong(65537, '\0');
  for (size_t i = 0; i < strLong.size(); ++i) strLong[i] = static_cast<char>(i * 31);
  WriteFile(strInput65537, strLong);

  const std::vector<Row> rows = {
      {"fill", {"--mode", "fill"}, "write loop", 0.65},
      {"random", {"--mode", "random", "--seed", "1"}, "write loop", 0.75},
      {"random, text only", {"--mode", "random", "--text-only", "--seed", "1"}, "write loop", 1.0},
      {"random, compress 1:1 (every byte drawn)", {"--seed", "1", "--compress-ratio", "1"}, "write loop", 0.75},
      {"random, compress 3:1, dedupe 2:1", {"--seed", "1", "--compress-ratio", "3", "--dedupe-ratio", "2"}, "write loop",
       0.75},
      {"repeat of a 10-byte input", {"--mode", "repeat", "--input", strInput10}, "write loop", 0.70},
      {"repeat of a 65,537-byte input", {"--mode", "repeat", "--input", strInput65537}, "write loop", 0.70},
      {"fill, CR LF + 6-digit numbers every 78",
       {"--mode", "fill", "--line-breaks", "--sequence-numbers", "--record-length", "78", "--sequence-length", "6"},
       "write loop",
       1.0},
      {"undefined", {"--mode", "undefined"}, "fallocate -l", 1.2},
      {"fill", {"--mode", "fill"}, "dd bs=1M", 0.80},
      {"random", {"--mode", "random", "--seed", "1"}, "openssl rand", 0.15},
  };

  const auto korvane = [&](const Row& row, long long nBytes) {
    Args args = {KORVANE_CLI, "--output", strOut, "--size", std::to_string(nBytes), "--quiet"};
    args.insert(args.end(), row.korvaneOptions.begin(), row.korvaneOptions.end());
    return args;
  };
  const auto peer = [&](const Row& row, long long nBytes) -> Args {
    const std::string strBytes = std::to_string(nBytes);
    if (row.strPeer == "fallocate -l") return {"fallocate", "-l", strBytes, strOut};
    if (row.strPeer == "dd bs=1M") {
      return {"dd", "if=/dev/zero", "of=" + strOut, "bs=1M", "count=" + strBytes, "iflag=count_bytes", "status=none"};
    }
    if (row.strPeer == "openssl rand") return {"openssl", "rand", "-out", strOut, strBytes};
    return {KORVANE_WRITE_LOOP, strOut, strBytes};
  };
  const auto fresh = [&](const Args& args) {
    ::unlink(strOut.c_str());
    const Outcome outcome = RunProcess(args);
    ::unlink(strOut.c_str());
    return outcome;
  };

  std::printf("%lld bytes in %s, %d paired runs, %ld processors%s; ratio = korvane-cli / peer, median of the pairs\n",
              nSize, strWork.c_str(), nRuns, nCores > 0 ? static_cast<long>(nCores) : ::sysconf(_SC_NPROCESSORS_ONLN),
              nCores > 0 ? " (pinned)" : "");
  std::printf("%-40s %-13s %9s %9s %7s %15s %7s\n", "case", "peer", "korvane s", "peer s", "ratio", "pairs min-max",
              "target");
  bool bAllMet = true;
  for (const Row& row : rows) {
    if ((row.strName + " " + row.strPeer).find(strOnly) == std::string::npos) continue;
    std::vector<double> korvaneTimes, peerTimes, ratios;
    for (int i = 0; i < nRuns; ++i) {
      double nKorvane, nPeer;
      if (i % 2 == 0) {
        nPeer = fresh(peer(row, nSize)).nSeconds;
        nKorvane = fresh(korvane(row, nSize)).nSeconds;
      } else {
        nKorvane = fresh(korvane(row, nSize)).nSeconds;
        nPeer = fresh(peer(row, nSize)).nSeconds;
      }
      korvaneTimes.push_back(nKorvane);
      peerTimes.push_back(nPeer);
      ratios.push_back(nKorvane / nPeer);
    }
    const double nRatio = Median(ratios);
    const bool bMet = nRatio <= row.nTarget;
    bAllMet &= bMet;
    char szSpread[32];
    std::snprintf(szSpread, sizeof szSpread, "%.3f-%.3f", *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
    std::printf("%-40s %-13s %9.4f %9.4f %7.3f %15s %7.2f%s\n", row.strName.c_str(), row.strPeer.c_str(),
                Median(korvaneTimes), Median(peerTimes), nRatio, szSpread, row.nTarget, bMet ? "" : "  over");
  }

  if (bMemory) {
    constexpr long long kLargest = 2147483647;
    std::printf("\npeak resident memory of korvane-cli making %lld bytes\n", kLargest);
    std::vector<std::string> seen;
    for (const Row& row : rows) {
      if (std::find(seen.begin(), seen.end(), row.strName) != seen.end()) continue;
      if ((row.strName + " " + row.strPeer).find(strOnly) == std::string::npos) continue;
      seen.push_back(row.strName);
      const long nKiB = fresh(korvane(row, kLargest)).nPeakKiB;
      const bool bMet = nKiB <= 16 * 1024;
      bAllMet &= bMet;
      std::printf("%-40s %7.1f MiB%s\n", row.strName.c_str(), static_cast<double>(nKiB) / 1024.0,
                  bMet ? "" : "  over 16 MiB");
    }
  }
  ::unlink(strInput10.c_str());
  ::unlink(strInput65537.c_str());
  ::rmdir(strWork.c_str());
  return bAllMet ? 0 : 1;
}
