#include "tests/support/ContentMeter.h"

#include <lz4frame.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t kPage = 4096;

std::uint64_t Mix(std::uint64_t z) {
  z = (z ^ (z >> 33)) * 0xFF51AFD7ED558CCD;
  z = (z ^ (z >> 33)) * 0xC4CEB9FE1A85EC53;
  return z ^ (z >> 33);
}

// Two independent 64-bit hashes of the block: two blocks that differ collide with no real chance.
std::pair<std::uint64_t, std::uint64_t> Hash128(const unsigned char* p, std::size_t n) {
  std::uint64_t a = 0x243F6A8885A308D3 ^ n;
  std::uint64_t b = 0x13198A2E03707344 + n;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    a = Mix(a ^ w) + i;
    b = (b ^ Mix(w + 0x9E3779B97F4A7C15)) * 0x100000001B3;
  }
  for (; i < n; ++i) {
    a = Mix(a ^ p[i]);
    b = (b ^ p[i]) * 0x100000001B3;
  }
  return {a, Mix(b)};
}

void Check(bool bOk, const char* pszWhat) {
  if (!bOk) throw std::runtime_error(pszWhat);
}

}  // namespace

struct CContentMeter::Compressors {
  ZSTD_CCtx* pStream = ZSTD_createCCtx();
  ZSTD_CCtx* pPages = ZSTD_createCCtx();
  LZ4F_cctx* pLz4 = nullptr;
  z_stream gzip{};
  LZ4F_preferences_t lz4Prefs{};
  // Past what lz4 holds back for a 4 MiB block.
  std::vector<unsigned char> out = std::vector<unsigned char>((1 << 23) + (1 << 16));
  std::uint64_t nZstd = 0, nLz4 = 0, nGzip = 0;

  Compressors() {
    Check(pStream && pPages, "zstd contexts");
    ZSTD_CCtx_setParameter(pStream, ZSTD_c_compressionLevel, 3);
    Check(!LZ4F_isError(LZ4F_createCompressionContext(&pLz4, LZ4F_VERSION)), "lz4 context");
    lz4Prefs.compressionLevel = 1;
    lz4Prefs.frameInfo.blockSizeID = LZ4F_max4MB;  // as the lz4 tool makes its frames
    const std::size_t nHeader = LZ4F_compressBegin(pLz4, out.data(), out.size(), &lz4Prefs);
    Check(!LZ4F_isError(nHeader), "lz4 frame");
    nLz4 += nHeader;
    // gzip's own format: a window of 2^15 and its header (16).
    Check(deflateInit2(&gzip, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK, "zlib stream");
  }
  ~Compressors() {
    ZSTD_freeCCtx(pStream);
    ZSTD_freeCCtx(pPages);
    LZ4F_freeCompressionContext(pLz4);
    deflateEnd(&gzip);
  }

  void Zstd(const void* p, std::size_t n, ZSTD_EndDirective end) {
    ZSTD_inBuffer in{p, n, 0};
    for (;;) {
      ZSTD_outBuffer o{out.data(), out.size(), 0};
      const std::size_t nLeft = ZSTD_compressStream2(pStream, &o, &in, end);
      Check(!ZSTD_isError(nLeft), "zstd");
      nZstd += o.pos;
      if (end == ZSTD_e_end ? nLeft == 0 : in.pos == in.size) return;
    }
  }

  void Lz4(const void* p, std::size_t n) {
    const auto* q = static_cast<const unsigned char*>(p);
    for (std::size_t nDone = 0; nDone < n;) {
      const std::size_t nTake = std::min<std::size_t>(n - nDone, 1 << 20);
      Check(LZ4F_compressBound(nTake, &lz4Prefs) <= out.size(), "lz4 bound");
      const std::size_t nOut = LZ4F_compressUpdate(pLz4, out.data(), out.size(), q + nDone, nTake, nullptr);
      Check(!LZ4F_isError(nOut), "lz4");
      nLz4 += nOut;
      nDone += nTake;
    }
  }

  void Gzip(const void* p, std::size_t n, int flush) {
    gzip.next_in = static_cast<Bytef*>(const_cast<void*>(p));
    gzip.avail_in = static_cast<uInt>(n);
    do {
      gzip.next_out = out.data();
      gzip.avail_out = static_cast<uInt>(out.size());
      const int rc = deflate(&gzip, flush);
      Check(rc != Z_STREAM_ERROR, "zlib");
      nGzip += out.size() - gzip.avail_out;
    } while (gzip.avail_out == 0 || (flush == Z_FINISH && gzip.avail_in > 0));
  }
};

CContentMeter::CContentMeter(std::size_t nUnit, bool bCompress)
    : m_pCompressors(bCompress ? std::make_unique<Compressors>() : nullptr), m_nUnit(nUnit) {}

CContentMeter::~CContentMeter() = default;

void CContentMeter::Add(const void* p, std::size_t nCount) {
  const auto* q = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < nCount; i += m_nUnit) {
    m_blocks.insert(Hash128(q + i, std::min(m_nUnit, nCount - i)));
    ++m_nBlocks;
  }
  m_nBytes += nCount;
  if (!m_pCompressors) return;
  Compressors& c = *m_pCompressors;
  c.Zstd(p, nCount, ZSTD_e_continue);
  c.Lz4(p, nCount);
  c.Gzip(p, nCount, Z_NO_FLUSH);
  std::vector<unsigned char> packed(ZSTD_compressBound(kPage));
  for (std::size_t i = 0; i < nCount; i += kPage) {
    const std::size_t n = std::min(kPage, nCount - i);
    const std::size_t nOut = ZSTD_compressCCtx(c.pPages, packed.data(), packed.size(), q + i, n, 3);
    Check(!ZSTD_isError(nOut), "zstd page");
    m_nPagesCompressed += nOut;
    m_nPageBytes += n;
  }
}

CContentMeter::Ratios CContentMeter::Finish() {
  Ratios r;
  r.nBlocks = m_nBlocks;
  r.nDistinct = m_blocks.size();
  if (!m_pCompressors) return r;
  Compressors& c = *m_pCompressors;
  c.Zstd(nullptr, 0, ZSTD_e_end);
  const std::size_t nEnd = LZ4F_compressEnd(c.pLz4, c.out.data(), c.out.size(), nullptr);
  Check(!LZ4F_isError(nEnd), "lz4 end");
  c.nLz4 += nEnd;
  c.Gzip(nullptr, 0, Z_FINISH);
  const double nBytes = static_cast<double>(m_nBytes);
  r.zstd = nBytes / static_cast<double>(c.nZstd);
  r.lz4 = nBytes / static_cast<double>(c.nLz4);
  r.gzip = nBytes / static_cast<double>(c.nGzip);
  r.zstdPages = static_cast<double>(m_nPageBytes) / static_cast<double>(m_nPagesCompressed);
  return r;
}
