// Times whole runs of the engine on a 1 GiB file in the page cache against a plain loop of 64 KiB
// write(2) calls making a file of the same size in the same run, and prints the ratios (medians).
// Then measures the peak resident memory of a 2 GiB run of each kind, each in a child process.
//
//   korvane_build_bench [DIR [RUNS [avx512|avx2|ssse3|portable]]]
//
// The level draws the random bytes with that vector code (or the best one below it) instead of
// the widest this processor has.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/BuildOutputFile.h"
#include "platform/runtime/RunTime.h"

namespace {

constexpr long long kGiB = 1LL << 30;

class SilentMeter : public CProgressMeter {
 public:
  void CreateProgressWindow() override {}
  void DestroyProgressWindow() override {}

 protected:
  void ShowCaption(LPCTSTR) override {}
  void ShowPercent(int) override {}
  void Repaint() override {}
  void ProcessMessages(LONGLONG) override {}
};

struct Case {
  const char* pszName;
  double nTarget;  // the ratio to stay at or under
  GenerationSettings settings;
};

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteLoop(const std::string& strPath, long long nSize) {
  std::vector<char> block(65536, 'x');
  const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (long long nDone = 0; nDone < nSize; nDone += 65536) {
    if (write(fd, block.data(), block.size()) != 65536) std::abort();
  }
  close(fd);
}

bool Run(const GenerationSettings& settings) {
  SilentMeter meter;
  CCmdTarget app;
  const CBuildOutcome outcome = BuildOutputFile(settings, meter, app, crt::ProcessStream(), 1u);
  if (outcome.GetKind() == CBuildOutcome::FileError)
    std::fprintf(stderr, "error: %s\n", outcome.Error().GetErrorMessage().c_str());
  return outcome.GetKind() == CBuildOutcome::Completed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

GenerationSettings Settings(const std::string& strOutput, int nMode, long long nSize) {
  GenerationSettings s;
  s.m_strOutputFile = strOutput;
  s.m_nContentMode = nMode;
  s.m_nFileSize = static_cast<LONGLONG>(nSize);
  return s;
}

long PeakResidentKiB(const GenerationSettings& settings) {
  const pid_t pid = fork();
  if (pid == 0) _exit(Run(settings) ? 0 : 1);
  int nStatus = 0;
  rusage usage{};
  wait4(pid, &nStatus, 0, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  using Kernels = CRandomStream::Kernels;
  const std::pair<const char*, Kernels> levels[] = {{"best", Kernels::Best},
                                                    {"avx512", Kernels::Avx512},
                                                    {"avx2", Kernels::Avx2},
                                                    {"ssse3", Kernels::Ssse3},
                                                    {"portable", Kernels::Portable}};
  const std::string strLevel = argc > 3 ? argv[3] : "best";
  const auto level =
      std::find_if(std::begin(levels), std::end(levels), [&](const auto& l) { return strLevel == l.first; });
  if (level == std::end(levels)) {
    std::fprintf(stderr, "usage: korvane_build_bench [DIR [RUNS [avx512|avx2|ssse3|portable]]]\n");
    return 64;
  }
  crt::UseKernels(level->second);
  std::string strTemplate = std::string(argc > 1 ? argv[1] : "/tmp") + "/korvane-build-bench-XXXXXX";
  if (!mkdtemp(strTemplate.data())) return 2;
  const std::string strDir = strTemplate;
  const int nRepeats = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string strOut = strDir + "/korvane-bench.out";
  const std::string strBase = strDir + "/korvane-bench.base";
  const std::string strInput10 = strDir + "/korvane-bench.in10";
  const std::string strInput65537 = strDir + "/korvane-bench.in65537";
  {
    std::FILE* f = std::fopen(strInput10.c_str(), "wb");
    std::fputs("0123456789", f);
    std::fclose(f);
    f = std::fopen(strInput65537.c_str(), "wb");
    for (int i = 0; i < 65537; ++i) std::fputc(i * 31 & 0xFF, f);
    std::fclose(f);
  }
  const auto make = [&](int nMode, long long nSize) { return Settings(strOut, nMode, nSize); };
  std::vector<Case> cases;
  cases.push_back({"fill", 0.65, make(ContentFillCharacter, kGiB)});
  cases.push_back({"random", 0.75, make(ContentRandom, kGiB)});
  cases.push_back({"random, text only", 1.0, make(ContentRandom, kGiB)});
  cases.back().settings.m_bTextOnly = TRUE;
  cases.push_back({"repeat of a 10-byte input", 0.70, make(ContentRepeatInput, kGiB)});
  cases.back().settings.m_strInputFile = strInput10;
  cases.push_back({"repeat of a 65,537-byte input", 0.70, make(ContentRepeatInput, kGiB)});
  cases.back().settings.m_strInputFile = strInput65537;
  cases.push_back({"fill, CR LF + 6-digit numbers every 78", 1.0, make(ContentFillCharacter, kGiB)});
  cases.back().settings.m_bLineBreaks = TRUE;
  cases.back().settings.m_bSequenceNumbers = TRUE;
  cases.back().settings.m_nRecordLength = 78;
  cases.back().settings.m_nSequenceLength = 6;
  cases.push_back({"undefined", 0.01, make(ContentUndefined, kGiB)});

  std::printf(
      "1 GiB in %s, median of %d, random drawn by %s, ratio to a loop of 64 KiB write(2) calls in the "
      "same run\n",
      strDir.c_str(), nRepeats, level->first);
  std::printf("%-40s %9s %9s %7s %7s\n", "case", "case s", "loop s", "ratio", "target");
  bool bAllMet = true;
  for (const Case& c : cases) {
    std::vector<double> caseTimes, loopTimes;
    for (int i = 0; i < nRepeats; ++i) {
      unlink(strBase.c_str());
      loopTimes.push_back(Seconds([&] { WriteLoop(strBase, kGiB); }));
      unlink(strBase.c_str());
      unlink(strOut.c_str());
      caseTimes.push_back(Seconds([&] {
        if (!Run(c.settings)) std::abort();
      }));
      unlink(strOut.c_str());
    }
    const double nCase = Median(caseTimes), nLoop = Median(loopTimes), nRatio = nCase / nLoop;
    bAllMet &= nRatio <= c.nTarget;
    std::printf("%-40s %9.4f %9.4f %7.3f %7.2f%s\n", c.pszName, nCase, nLoop, nRatio, c.nTarget,
                nRatio <= c.nTarget ? "" : "  over");
  }

  std::printf("\npeak resident memory of a 2 GiB - 1 run (in a child process)\n");
  for (Case c : cases) {
    c.settings.m_nFileSize = 2147483647;
    const long nKiB = PeakResidentKiB(c.settings);
    unlink(strOut.c_str());
    std::printf("%-40s %7.1f MiB%s\n", c.pszName, nKiB / 1024.0, nKiB <= 16 * 1024 ? "" : "  over 16 MiB");
  }
  unlink(strInput10.c_str());
  unlink(strInput65537.c_str());
  rmdir(strDir.c_str());
  return bAllMet ? 0 : 1;
}
