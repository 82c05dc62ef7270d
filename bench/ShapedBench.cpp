// What shaped content costs to build, without the writes: 1 MiB batches, as a run lays them,
// against the random stream filling the same batches with the same vector code, round after
// round beside it; medians are compared. korvane_shaped_bench [MiB [ROUNDS [LEVEL]]], LEVEL being one
// of the names printed (AVX-512, AVX2, SSSE3, portable); all of them without it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/CShapedRandom.h"
#include "engine/ContentMode.h"
#include "engine/GenerationSettings.h"
#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/PageAlignedBuffer.h"

namespace {

constexpr std::size_t kBatch = std::size_t{1} << 20;

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Shape {
  const char* pszName;
  double nCompress;
  double nDedupe;
  int nUnit;
  bool bZeros;
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t nMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const int nRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::string strLevel = argc > 3 ? argv[3] : "";
  const std::size_t nBytes = nMiB << 20;
  const PageAlignedBuffer batch = MakePageAlignedBuffer(kBatch);
  BYTE* const p = batch.get();

  const Shape shapes[] = {{"compress 1:1", 1, 0, 4096, false},
                          {"compress 1.5:1", 1.5, 0, 4096, false},
                          {"compress 3:1, dedupe 2:1", 3, 2, 4096, false},
                          {"compress 5:1", 5, 0, 4096, false},
                          {"compress 10:1", 10, 0, 4096, false},
                          {"compress 3:1 with zeros", 3, 0, 4096, true},
                          {"compress 2:1, dedupe 4:1 of 512", 2, 4, 512, false}};
  using Kernels = CRandomStream::Kernels;
  const std::pair<Kernels, const char*> levels[] = {{Kernels::Avx512, "AVX-512"},
                                                    {Kernels::Avx2, "AVX2"},
                                                    {Kernels::Ssse3, "SSSE3"},
                                                    {Kernels::Portable, "portable"}};
  std::printf("%zu MiB in 1 MiB batches, median of %d rounds; ratio to the random stream's Fill at that level\n", nMiB,
              nRounds);
  for (const auto& [kernels, pszLevel] : levels) {
    if (!CRandomStream::Available(kernels) || (!strLevel.empty() && strLevel != pszLevel)) continue;
    CRandomStream stream(kernels);
    std::vector<double> fill;
    std::vector<std::vector<double>> shaped(std::size(shapes));
    for (int r = 0; r < nRounds; ++r) {
      fill.push_back(Seconds([&] {
        for (std::size_t n = 0; n < nBytes; n += kBatch) stream.Fill(p, kBatch);
      }));
      for (std::size_t i = 0; i < std::size(shapes); ++i) {
        GenerationSettings s;
        s.m_nContentMode = ContentRandom;
        s.m_dCompressRatio = shapes[i].nCompress;
        s.m_dDedupeRatio = shapes[i].nDedupe;
        s.m_nDedupeUnit = shapes[i].nUnit;
        s.m_bCompressWithZeros = shapes[i].bZeros;
        CShapedRandom content(s, 1, kernels);
        shaped[i].push_back(Seconds([&] {
          for (std::size_t n = 0; n < nBytes; n += kBatch) content.Read(n, p, kBatch);
        }));
      }
    }
    const double nFill = Median(fill);
    std::printf("%s: Fill %.3f s (%.2f GB/s, min %.3f, max %.3f)\n", pszLevel, nFill, nBytes / nFill / 1e9,
                *std::min_element(fill.begin(), fill.end()), *std::max_element(fill.begin(), fill.end()));
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
      const double nMedian = Median(shaped[i]);
      std::printf("  %-34s %.3f s  %6.2f GB/s  ratio %6.3f  (min %.3f s, max %.3f s)\n", shapes[i].pszName, nMedian,
                  nBytes / nMedian / 1e9, nMedian / nFill, *std::min_element(shaped[i].begin(), shaped[i].end()),
                  *std::max_element(shaped[i].begin(), shaped[i].end()));
    }
  }
}
