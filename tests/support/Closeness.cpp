#include "tests/support/Closeness.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <lz4.h>
#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

const char* const CompressionFigures::kNames[kCompressors] = {"zstd -1", "zstd -3", "zstd -19",
                                                              "xz -6",   "gzip -6", "lz4 -1"};

namespace {

constexpr std::size_t kBlock = 4096;

std::size_t Zstd(const unsigned char* p, std::size_t n, int nLevel) {
  std::vector<unsigned char> out(ZSTD_compressBound(n));
  const std::size_t nOut = ZSTD_compress(out.data(), out.size(), p, n, nLevel);
  if (ZSTD_isError(nOut)) throw std::runtime_error("zstd");
  return nOut;
}

std::size_t Xz(const unsigned char* p, std::size_t n) {
  std::vector<unsigned char> out(lzma_stream_buffer_bound(n));
  std::size_t nOut = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, p, n, out.data(), &nOut, out.size()) != LZMA_OK) {
    throw std::runtime_error("xz");
  }
  return nOut;
}

std::size_t Gzip(const unsigned char* p, std::size_t n) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  std::vector<unsigned char> out(deflateBound(&z, static_cast<uLong>(n)));
  z.next_in = const_cast<unsigned char*>(p);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib");
  const std::size_t nOut = z.total_out;
  deflateEnd(&z);
  return nOut;
}

std::size_t Lz4(const unsigned char* p, std::size_t n) {
  LZ4F_preferences_t prefs{};
  prefs.compressionLevel = 1;
  std::vector<unsigned char> out(LZ4F_compressFrameBound(n, &prefs));
  const std::size_t nOut = LZ4F_compressFrame(out.data(), out.size(), p, n, &prefs);
  if (LZ4F_isError(nOut)) throw std::runtime_error("lz4");
  return nOut;
}

std::size_t Packed(int nCompressor, const unsigned char* p, std::size_t n) {
  switch (nCompressor) {
    case 0:
      return Zstd(p, n, 1);
    case 1:
      return Zstd(p, n, 3);
    case 2:
      return Zstd(p, n, 19);
    case 3:
      return Xz(p, n);
    case 4:
      return Gzip(p, n);
    default:
      return Lz4(p, n);
  }
}

}  // namespace

CompressionFigures Compress(const unsigned char* p, std::size_t nCount, bool bStrong) {
  CompressionFigures f;
  for (int c = 0; c < static_cast<int>(CompressionFigures::kCompressors); ++c) {
    if (!bStrong && (c == 2 || c == 3)) continue;
    f.whole[c] = static_cast<double>(nCount) / static_cast<double>(Packed(c, p, nCount));
    double nSum = 0;
    std::size_t nBlocks = 0;
    for (std::size_t i = 0; i + kBlock <= nCount; i += kBlock, ++nBlocks) {
      const double nRatio = static_cast<double>(kBlock) / static_cast<double>(Packed(c, p + i, kBlock));
      nSum += nRatio;
      if (c == 1) f.blockZstd.push_back(nRatio);
    }
    f.blockMean[c] = nBlocks ? nSum / static_cast<double>(nBlocks) : 0;
  }
  return f;
}

double KolmogorovSmirnov(std::vector<double> a, std::vector<double> b) {
  if (a.empty() || b.empty()) return 1;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  double nLargest = 0;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const double x = std::min(a[i], b[j]);
    while (i < a.size() && a[i] <= x) ++i;
    while (j < b.size() && b[j] <= x) ++j;
    nLargest = std::max(nLargest, std::fabs(static_cast<double>(i) / static_cast<double>(a.size()) -
                                            static_cast<double>(j) / static_cast<double>(b.size())));
  }
  return nLargest;
}
