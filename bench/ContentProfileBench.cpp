// How close content made from a profile comes to its sample: scans a sample (a file or a folder)
// into a profile, makes as many bytes from it, and prints the ratios of every compressor over the
// whole and per 4 KiB block side by side, the Kolmogorov-Smirnov distance of the blocks' zstd -3
// ratios, and the speed of the scan and of the making.
//   korvane_content_profile_bench SAMPLE [MiB]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "contentprofile/CContentScan.h"
#include "contentprofile/CSampleReader.h"
#include "engine/CProfileContent.h"
#include "tests/support/Closeness.h"

namespace {

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SAMPLE [MiB]\n", argv[0]);
    return 64;
  }
  const std::uint64_t nAmount = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 64) << 20;
  CSampleReader reader;
  std::string strError;
  if (!reader.Open(argv[1], strError)) {
    std::fprintf(stderr, "%s\n", strError.c_str());
    return 2;
  }
  std::vector<unsigned char> sample;
  std::vector<std::pair<std::size_t, bool>> pieces;
  if (!reader.Read(
          nAmount,
          [&](const unsigned char* p, std::size_t n, bool bFollows) {
            pieces.push_back({n, bFollows});
            sample.insert(sample.end(), p, p + n);
          },
          strError)) {
    std::fprintf(stderr, "%s\n", strError.c_str());
    return 2;
  }
  // The measures alone, from memory, as the scan takes them.
  CContentScan scan;
  auto start = std::chrono::steady_clock::now();
  std::size_t nAt = 0;
  for (const auto& [n, bFollows] : pieces) {
    scan.Add(sample.data() + nAt, n, bFollows);
    nAt += n;
  }
  const auto profile = std::make_shared<const CContentProfile>(scan.Finish());
  const double nScan = Since(start);
  std::vector<unsigned char> made(sample.size());
  CProfileContent content(profile, 1);
  start = std::chrono::steady_clock::now();
  content.Read(0, made.data(), made.size());
  const double nMake = Since(start);
  std::printf("sample %s: %zu bytes of %llu in %zu files, %zu classes, profile of %zu bytes\n", argv[1], sample.size(),
              static_cast<unsigned long long>(reader.TotalBytes()), reader.FileCount(), profile->classes.size(),
              profile->Text().size());
  double nLocal = 0, nFar = 0, nLevel = 0;
  for (const CContentProfile::Class& c : profile->classes) {
    nLocal += c.nLocal * static_cast<double>(c.nCount);
    nFar += c.nFar * static_cast<double>(c.nCount);
    nLevel += c.nLevel * static_cast<double>(c.nCount);
  }
  const double nChunks = static_cast<double>(profile->ChunkCount());
  std::printf(
      "mean shares: %.1f %% copied from the same chunk (copies of %u bytes), %.1f %% from before (%u bytes); "
      "entropy %.2f bits a byte\n",
      nLocal / nChunks / 0.64, profile->nLocalCopy, nFar / nChunks / 0.64, profile->nFarCopy, nLevel / nChunks / 4);
  std::printf("scan %.0f MB/s on one core, making %.0f MB/s on one core\n", sample.size() / nScan / 1e6,
              made.size() / nMake / 1e6);
  if (std::getenv("KORVANE_BENCH_FAST")) {
    const CompressionFigures a = Compress(sample.data(), sample.size(), false);
    const CompressionFigures b = Compress(made.data(), made.size(), false);
    for (std::size_t c : {0, 1, 4, 5}) {
      std::printf("%s %.2f/%.2f  block %.2f/%.2f\n", CompressionFigures::kNames[c], a.whole[c], b.whole[c],
                  a.blockMean[c], b.blockMean[c]);
    }
    std::printf("KS %.3f\n", KolmogorovSmirnov(a.blockZstd, b.blockZstd));
    return 0;
  }
  const CompressionFigures a = Compress(sample.data(), sample.size());
  const CompressionFigures b = Compress(made.data(), made.size());
  std::printf("| compressor | sample whole | made whole | off | sample per block | made per block | off |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (std::size_t c = 0; c < CompressionFigures::kCompressors; ++c) {
    std::printf("| %s | %.2f | %.2f | %+.1f %% | %.2f | %.2f | %+.1f %% |\n", CompressionFigures::kNames[c], a.whole[c],
                b.whole[c], (b.whole[c] / a.whole[c] - 1) * 100, a.blockMean[c], b.blockMean[c],
                (b.blockMean[c] / a.blockMean[c] - 1) * 100);
  }
  std::printf("KS distance of the blocks' zstd -3 ratios: %.3f\n", KolmogorovSmirnov(a.blockZstd, b.blockZstd));
  return 0;
}
