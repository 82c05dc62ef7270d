// What compressors and a block deduplicator make of a file: korvane_ratio_bench FILE [UNIT].
// zstd -3, lz4 -1 and gzip -6 of the whole file, zstd -3 of each 4 KiB page alone, and the
// distinct UNIT-byte blocks (default 4096) by a hash of each.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "tests/support/ContentMeter.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: korvane_ratio_bench FILE [UNIT]\n");
    return 64;
  }
  const std::size_t nUnit = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 4096;
  if (nUnit == 0 || (1 << 20) % nUnit != 0) {
    std::fprintf(stderr, "korvane_ratio_bench: UNIT divides 1 MiB\n");
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 2;
  }
  CContentMeter meter(nUnit);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    meter.Add(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    std::perror(argv[1]);
    return 2;
  }
  const CContentMeter::Ratios r = meter.Finish();
  std::printf(
      "zstd -3 %.3f  lz4 -1 %.3f  gzip -6 %.3f  zstd -3 of each 4 KiB %.3f  "
      "distinct %zu-byte blocks %llu of %llu (1/%.3f)\n",
      r.zstd, r.lz4, r.gzip, r.zstdPages, nUnit, static_cast<unsigned long long>(r.nDistinct),
      static_cast<unsigned long long>(r.nBlocks), static_cast<double>(r.nBlocks) / static_cast<double>(r.nDistinct));
  return 0;
}
