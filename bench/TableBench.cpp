// The speed table: whole korvane-cli processes against whole processes of the programs they are
// measured by, each pair run back to back on fresh files (every output is removed, untimed, before
// and after each run), the order within a pair alternating. Verify rows compare two files made
// and copied beforehand, untimed, both in the page cache; stream rows pipe each side into cat.
// Prints the processor, then per case the medians of the wall and system times of each side, the
// median of the pairs' ratios with their spread, and the target; then the peak resident memory of
// a run of each case that makes a file, at the largest size.
//
//   korvane_table_bench [--runs N] [--size BYTES] [--dir DIR] [--cores N] [--only TEXT]...
//                       [--level avx512|avx2|ssse3|portable] [--cli PATH] [--no-memory]
//
// --only, which may be given more than once, keeps the rows whose case or peer holds the text;
// --cores N runs everything on the first N processors this program may use; --level draws random
// content with that vector code (KORVANE_RANDOM_LEVEL); --cli measures another build of
// korvane-cli, such as the one before a change.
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
  double nSystemSeconds;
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
  return {nSeconds, static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6,
          usage.ru_maxrss};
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

// The processor as /proc/cpuinfo names it, with its family, model and widest vector unit: figures
// differ between kinds, and a table is only read beside the kind it was measured on.
std::string ProcessorLine() {
  std::FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (!f) return "unknown processor";
  std::string strName, strFamily, strModel;
  bool bAvx512 = false, bAvx2 = false;
  char szLine[8192];
  while (std::fgets(szLine, sizeof szLine, f)) {
    const std::string strLine = szLine;
    const size_t nColon = strLine.find(':');
    if (nColon == std::string::npos) continue;
    std::string strKey = strLine.substr(0, nColon);
    strKey.erase(strKey.find_last_not_of(" \t") + 1);
    std::string strValue = strLine.substr(nColon + 1);
    strValue.erase(0, strValue.find_first_not_of(' '));
    strValue.erase(strValue.find_last_not_of(" \n") + 1);
    if (strKey == "model name" && strName.empty()) strName = strValue;
    if (strKey == "cpu family" && strFamily.empty()) strFamily = strValue;
    if (strKey == "model" && strModel.empty()) strModel = strValue;
    if (strKey == "flags" && !bAvx2) {
      const std::string strFlags = " " + strValue + " ";
      bAvx512 = strFlags.find(" avx512f ") != std::string::npos;
      bAvx2 = strFlags.find(" avx2 ") != std::string::npos;
    }
  }
  std::fclose(f);
  return strName + ", cpu family " + strFamily + " model " + strModel +
         (bAvx512 ? ", AVX-512"
          : bAvx2 ? ", AVX2, no AVX-512"
                  : ", no AVX2");
}

enum class Kind { Make, Verify, Stream };

struct Row {
  std::string strName;
  Args korvaneOptions;  // after --output, --size and --quiet
  std::string strPeer;  // the peer's name in the table
  double nTarget;       // the ratio to stay at or under
  Kind kind = Kind::Make;
};

// A command line for sh, each word quoted.
std::string ShellWords(const Args& args) {
  std::string strLine;
  for (const std::string& s : args) {
    if (!strLine.empty()) strLine.push_back(' ');
    strLine.push_back('\'');
    for (char c : s) {
      if (c == '\'') {
        strLine.append("'\\''");
      } else {
        strLine.push_back(c);
      }
    }
    strLine.push_back('\'');
  }
  return strLine;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int nRuns = 7;
  long long nSize = 1LL << 30;
  std::string strDir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  int nCores = 0;
  std::vector<std::string> only;
  std::string strLevel;
  std::string strCli = KORVANE_CLI;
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
      only.push_back(argv[++i]);
    } else if (strOption == "--level" && bHasValue) {
      strLevel = argv[++i];
    } else if (strOption == "--cli" && bHasValue) {
      strCli = argv[++i];
    } else if (strOption == "--no-memory") {
      bMemory = false;
    } else {
      std::fprintf(stderr,
                   "usage: korvane_table_bench [--runs N] [--size BYTES] [--dir DIR] [--cores N] [--only TEXT]... "
                   "[--level avx512|avx2|ssse3|portable] [--cli PATH] [--no-memory]\n");
      return 64;
    }
  }
  if (nCores > 0) PinToFirstProcessors(nCores);
  if (!strLevel.empty()) ::setenv("KORVANE_RANDOM_LEVEL", strLevel.c_str(), 1);

  std::string strTemplate = strDir + "/korvane-table-XXXXXX";
  if (!::mkdtemp(strTemplate.data())) {
    std::perror(strTemplate.c_str());
    return 2;
  }
  const std::string strWork = strTemplate;
  const std::string strOut = strWork + "/out";
  const std::string strCopy = strWork + "/copy";
  const std::string strInput10 = strWork + "/in10";
  const std::string strInput65537 = strWork + "/in65537";
  WriteFile(strInput10, "0123456789");
  std::string strLong(65537, '\0');
  for (size_t i = 0; i < strLong.size(); ++i) strLong[i] = static_cast<char>(i * 31);
  WriteFile(strInput65537, strLong);
  // A content profile of lines of text, scanned by the build measured.
  const std::string strSample = strWork + "/sample.txt";
  const std::string strProfile = strWork + "/sample.profile";
  std::string strText;
  for (int i = 0; strText.size() < (4 << 20); ++i) {
    strText += "entry " + std::to_string(i * 7919 % 100003) + "\tfield " + std::to_string(i % 13) + " = " +
               std::to_string(i * i % 997) + "\n";
  }
  WriteFile(strSample, strText);
  RunProcess({strCli, "--scan-content", strSample, "--content-out", strProfile, "--quiet"});

  const std::vector<Row> rows = {
      {"fill", {"--mode", "fill"}, "write loop", 0.65},
      {"random", {"--mode", "random", "--seed", "1"}, "write loop", 0.75},
      {"random, text only", {"--mode", "random", "--text-only", "--seed", "1"}, "write loop", 1.0},
      {"random, compress 1:1 (every byte drawn)", {"--seed", "1", "--compress-ratio", "1"}, "write loop", 0.75},
      {"random, compress 3:1, dedupe 2:1",
       {"--seed", "1", "--compress-ratio", "3", "--dedupe-ratio", "2"},
       "write loop",
       0.75},
      {"random, content from a profile of text", {"--seed", "1", "--content", strProfile}, "write loop", 1.0},
      {"repeat of a 10-byte input", {"--mode", "repeat", "--input", strInput10}, "write loop", 0.70},
      {"repeat of a 65,537-byte input", {"--mode", "repeat", "--input", strInput65537}, "write loop", 0.70},
      {"fill, CR LF + 6-digit numbers every 78",
       {"--mode", "fill", "--line-breaks", "--sequence-numbers", "--record-length", "78", "--sequence-length", "6"},
       "write loop",
       1.0},
      {"undefined", {"--mode", "undefined"}, "fallocate -l", 1.2},
      {"fill", {"--mode", "fill"}, "dd bs=1M", 0.80},
      {"random", {"--mode", "random", "--seed", "1"}, "openssl rand", 0.15},
      {"verify fill", {"--mode", "fill"}, "cmp of two copies", 0.5, Kind::Verify},
      {"verify random", {"--mode", "random", "--seed", "1"}, "cmp of two copies", 0.5, Kind::Verify},
      {"verify random, text only",
       {"--mode", "random", "--text-only", "--seed", "1"},
       "cmp of two copies",
       0.7,
       Kind::Verify},
      {"verify repeat of a 10-byte input",
       {"--mode", "repeat", "--input", strInput10},
       "cmp of two copies",
       0.5,
       Kind::Verify},
      {"verify repeat of a 65,537-byte input",
       {"--mode", "repeat", "--input", strInput65537},
       "cmp of two copies",
       0.5,
       Kind::Verify},
      {"verify fill, CR LF + 6-digit numbers every 78",
       {"--mode", "fill", "--line-breaks", "--sequence-numbers", "--record-length", "78", "--sequence-length", "6"},
       "cmp of two copies",
       0.7,
       Kind::Verify},
      // The stream is held to what it reached on the development machine (0.55, 0.42, 0.74).
      {"--output - random | cat", {"--mode", "random", "--seed", "1"}, "openssl rand | cat", 0.60, Kind::Stream},
      {"--output - random, text only | cat",
       {"--mode", "random", "--text-only", "--seed", "1"},
       "openssl rand | cat",
       0.50,
       Kind::Stream},
      {"--output - fill | cat", {"--mode", "fill"}, "head -c | cat", 0.80, Kind::Stream},
      {"--output - repeat of a 10-byte input | cat",
       {"--mode", "repeat", "--input", strInput10},
       "head -c | cat",
       0.80,
       Kind::Stream},
      {"--output - repeat of a 65,537-byte input | cat",
       {"--mode", "repeat", "--input", strInput65537},
       "head -c | cat",
       0.80,
       Kind::Stream},
  };

  const auto make = [&](const Row& row, long long nBytes, const std::string& strOutput = {}) {
    Args args = {strCli,   "--output", strOutput.empty() ? strOut : strOutput, "--size", std::to_string(nBytes),
                 "--quiet"};
    args.insert(args.end(), row.korvaneOptions.begin(), row.korvaneOptions.end());
    return args;
  };
  const auto korvane = [&](const Row& row, long long nBytes) -> Args {
    if (row.kind == Kind::Stream) return {"sh", "-c", ShellWords(make(row, nBytes, "-")) + " | cat >/dev/null"};
    Args args = make(row, nBytes);
    if (row.kind == Kind::Verify) args.insert(args.begin() + 1, "--verify");
    return args;
  };
  const auto peer = [&](const Row& row, long long nBytes) -> Args {
    const std::string strBytes = std::to_string(nBytes);
    if (row.strPeer == "cmp of two copies") return {"cmp", strOut, strCopy};
    if (row.strPeer == "openssl rand | cat") return {"sh", "-c", "openssl rand " + strBytes + " | cat >/dev/null"};
    if (row.strPeer == "head -c | cat") return {"sh", "-c", "head -c " + strBytes + " /dev/zero | cat >/dev/null"};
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

  // A verify row compares what was made and copied before its pairs; the others start afresh.
  // A row whose name or peer holds any text given with --only; every row without one.
  const auto IsChosen = [&](const Row& row) {
    const std::string strRow = row.strName + " " + row.strPeer;
    return only.empty() || std::any_of(only.begin(), only.end(), [&](const std::string& strText) {
             return strRow.find(strText) != std::string::npos;
           });
  };
  const auto run = [&](const Row& row, const Args& args) {
    return row.kind == Kind::Verify ? RunProcess(args) : fresh(args);
  };

  std::printf("%s\n", ProcessorLine().c_str());
  std::printf(
      "%lld bytes in %s, %d paired runs, %ld processors%s%s%s; ratio = korvane-cli / peer, median of the pairs\n",
      nSize, strWork.c_str(), nRuns, nCores > 0 ? static_cast<long>(nCores) : ::sysconf(_SC_NPROCESSORS_ONLN),
      nCores > 0 ? " (pinned)" : "", strLevel.empty() ? "" : ", random drawn by ", strLevel.c_str());
  std::printf("%-46s %-17s %9s %7s %9s %7s %7s %13s %6s\n", "case", "peer", "korvane s", "sys", "peer s", "sys",
              "ratio", "pairs min-max", "target");
  bool bAllMet = true;
  for (const Row& row : rows) {
    if (!IsChosen(row)) continue;
    if (row.kind == Kind::Verify) {
      fresh(make(row, nSize));
      RunProcess(make(row, nSize));
      RunProcess({"cp", strOut, strCopy});
    }
    std::vector<double> korvaneTimes, korvaneSystem, peerTimes, peerSystem, ratios;
    for (int i = 0; i < nRuns; ++i) {
      Outcome korvaneRun, peerRun;
      if (i % 2 == 0) {
        peerRun = run(row, peer(row, nSize));
        korvaneRun = run(row, korvane(row, nSize));
      } else {
        korvaneRun = run(row, korvane(row, nSize));
        peerRun = run(row, peer(row, nSize));
      }
      korvaneTimes.push_back(korvaneRun.nSeconds);
      korvaneSystem.push_back(korvaneRun.nSystemSeconds);
      peerTimes.push_back(peerRun.nSeconds);
      peerSystem.push_back(peerRun.nSystemSeconds);
      ratios.push_back(korvaneRun.nSeconds / peerRun.nSeconds);
    }
    ::unlink(strOut.c_str());
    ::unlink(strCopy.c_str());
    const double nRatio = Median(ratios);
    const bool bMet = nRatio <= row.nTarget;
    bAllMet &= bMet;
    char szSpread[32];
    std::snprintf(szSpread, sizeof szSpread, "%.3f-%.3f", *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
    std::printf("%-46s %-17s %9.4f %7.4f %9.4f %7.4f %7.3f %13s %6.2f%s\n", row.strName.c_str(), row.strPeer.c_str(),
                Median(korvaneTimes), Median(korvaneSystem), Median(peerTimes), Median(peerSystem), nRatio, szSpread,
                row.nTarget, bMet ? "" : "  over");
  }

  if (bMemory) {
    constexpr long long kLargest = 2147483647;
    std::printf("\npeak resident memory of korvane-cli making %lld bytes\n", kLargest);
    std::vector<std::string> seen;
    for (const Row& row : rows) {
      if (row.kind != Kind::Make || std::find(seen.begin(), seen.end(), row.strName) != seen.end()) continue;
      if (!IsChosen(row)) continue;
      seen.push_back(row.strName);
      const long nKiB = fresh(korvane(row, kLargest)).nPeakKiB;
      const bool bMet = nKiB <= 16 * 1024;
      bAllMet &= bMet;
      std::printf("%-46s %7.1f MiB%s\n", row.strName.c_str(), static_cast<double>(nKiB) / 1024.0,
                  bMet ? "" : "  over 16 MiB");
    }
  }
  ::unlink(strInput10.c_str());
  ::unlink(strInput65537.c_str());
  ::rmdir(strWork.c_str());
  return bAllMet ? 0 : 1;
}
