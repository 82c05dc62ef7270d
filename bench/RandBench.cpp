// Random content against the plain write loop it must keep up with: 64 KiB writes of one byte
// making a file in /tmp. Each case runs beside the loop, round after round; medians are compared.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/RunTime.h"

namespace {

constexpr std::size_t kBlock = 65536;

struct Case {
  const char* name;
  std::function<void(BYTE*)> fill;  // one block, or nothing for the bare loop
  bool bWrite;
  bool bReserve = false;  // sizes the file first, as a run does
};

void WriteAll(int fd, const BYTE* p, std::size_t n) {
  while (n != 0) {
    const ssize_t nDone = ::write(fd, p, n);
    if (nDone <= 0) {
      std::perror("write");
      std::exit(1);
    }
    p += nDone;
    n -= static_cast<std::size_t>(nDone);
  }
}

double RunSeconds(const Case& c, std::size_t nBytes, const std::string& path) {
  alignas(64) static BYTE buffer[kBlock];
  std::memset(buffer, 'x', kBlock);
  const auto start = std::chrono::steady_clock::now();
  int fd = -1;
  if (c.bWrite) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    if (c.bReserve && ::fallocate(fd, 0, 0, static_cast<off_t>(nBytes)) != 0) {
      std::perror("fallocate");
      std::exit(1);
    }
  }
  for (std::size_t nDone = 0; nDone < nBytes; nDone += kBlock) {
    if (c.fill) c.fill(buffer);
    if (fd >= 0) WriteAll(fd, buffer, std::min(kBlock, nBytes - nDone));
  }
  if (fd >= 0 && ::close(fd) != 0) {
    std::perror("close");
    std::exit(1);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (fd >= 0) ::unlink(path.c_str());
  return elapsed.count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t nMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const int nRounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::size_t nBytes = nMiB << 20;
  const std::string path = "/tmp/korvane-randbench-" + std::to_string(::getpid());

  crt::srand(static_cast<unsigned int>(crt::time(nullptr)));
  std::vector<Case> cases = {
      {"64 KiB write loop (baseline)", nullptr, true},
      {"RandFill + write", [](BYTE* p) { crt::RandFill(p, kBlock); }, true},
      {"RandFillText + write", [](BYTE* p) { crt::RandFillText(p, kBlock); }, true},
      {"fallocate + 64 KiB writes", nullptr, true, true},
      {"fallocate + RandFill + write", [](BYTE* p) { crt::RandFill(p, kBlock); }, true, true},
      {"fallocate + RandFillText + write", [](BYTE* p) { crt::RandFillText(p, kBlock); }, true, true},
      {"rand() & 0xFF per byte alone",
       [](BYTE* p) {
         for (std::size_t i = 0; i < kBlock; ++i) p[i] = static_cast<BYTE>(crt::rand() & 0xFF);
       },
       false},
  };
  // Every level of vector code this processor has, alone and with the writes.
  using Kernels = CRandomStream::Kernels;
  const std::pair<Kernels, const char*> levels[] = {{Kernels::Avx512, "AVX-512"},
                                                    {Kernels::Avx2, "AVX2"},
                                                    {Kernels::Ssse3, "SSSE3"},
                                                    {Kernels::Portable, "portable"}};
  std::vector<std::unique_ptr<CRandomStream>> streams;
  std::vector<std::string> names;
  names.reserve(4 * std::size(levels));
  for (const auto& [kernels, pszLevel] : levels) {
    if (!CRandomStream::Available(kernels)) continue;
    CRandomStream* pStream = streams.emplace_back(std::make_unique<CRandomStream>(kernels)).get();
    const auto fill = [pStream](BYTE* p) { pStream->Fill(p, kBlock); };
    const auto fillText = [pStream](BYTE* p) { pStream->FillText(p, kBlock); };
    cases.push_back({names.emplace_back(std::string(pszLevel) + " Fill alone").c_str(), fill, false});
    cases.push_back({names.emplace_back(std::string(pszLevel) + " FillText alone").c_str(), fillText, false});
    cases.push_back(
        {names.emplace_back("fallocate + " + std::string(pszLevel) + " Fill + write").c_str(), fill, true, true});
    cases.push_back({names.emplace_back("fallocate + " + std::string(pszLevel) + " FillText + write").c_str(), fillText,
                     true, true});
  }

  std::vector<std::vector<double>> seconds(cases.size());
  for (int r = 0; r < nRounds; ++r)
    for (std::size_t i = 0; i < cases.size(); ++i) seconds[i].push_back(RunSeconds(cases[i], nBytes, path));

  const double baseline = Median(seconds[0]);
  std::printf("%zu MiB, median of %d rounds; ratio to the baseline loop\n", nMiB, nRounds);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const double median = Median(seconds[i]);
    std::printf("%-42s %8.3f s  %6.2f GB/s  ratio %6.3f  (min %.3f s, max %.3f s)\n", cases[i].name, median,
                nBytes / median / 1e9, median / baseline, *std::min_element(seconds[i].begin(), seconds[i].end()),
                *std::max_element(seconds[i].begin(), seconds[i].end()));
  }
}
