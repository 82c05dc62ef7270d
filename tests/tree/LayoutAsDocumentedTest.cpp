#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tree/CTreeLayout.h"

// docs/sets.md tells how a file's path, size and seed are drawn, so that a reader can lay a set
// out again without the program. These are its steps, written from the page alone: the page is
// exact where every file of these sets comes out the same.

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

u64 R(u64 s, u64 k) {
  u64 z = s + k * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

u64 L(u64 x) {
  int w = 63;
  while (!(x >> w & 1)) --w;
  u64 m = w <= 62 ? x << (62 - w) : x >> (w - 62);
  u64 result = static_cast<u64>(w) << 32;
  for (int bit = 31; bit >= 0; --bit) {
    m = static_cast<u64>(static_cast<u128>(m) * m >> 62);
    if (m >= u64{1} << 63) {
      m /= 2;
      result |= u64{1} << bit;
    }
  }
  return result;
}

u128 E(u64 t) {
  u64 roots[33];
  roots[0] = u64{1} << 63;
  for (int k = 1; k <= 32; ++k) {
    const u128 n = static_cast<u128>(roots[k - 1]) << 62;
    u128 lo = 0, hi = u128{1} << 64;  // the root, by halving: floor(sqrt(n)) < 2^64
    while (hi - lo > 1) {
      const u128 mid = (lo + hi) / 2;
      (mid * mid <= n ? lo : hi) = mid;
    }
    roots[k] = static_cast<u64>(lo);
  }
  u64 p = u64{1} << 62;
  for (int k = 1; k <= 32; ++k) {
    if (t >> (32 - k) & 1) p = static_cast<u64>(static_cast<u128>(p) * roots[k] >> 62);
  }
  const u64 w = t >> 32;
  if (w >= 65) return ~u128{0};
  return w >= 62 ? static_cast<u128>(p) << (w - 62) : p >> (62 - w);
}

u64 Uniform(u64 b, u64 lo, u64 hi) { return lo + static_cast<u64>(static_cast<u128>(b) * (hi - lo + 1) >> 64); }

u64 Size(u64 b, u64 lo, u64 hi, bool bLog) {
  if (lo == hi) return lo;
  if (!bLog) return Uniform(b, lo, hi);
  const u64 l = L(lo), h = L(hi + 1);
  if (h - l < u64{1} << 16) return Uniform(b, lo, hi);
  const u64 t = l + static_cast<u64>(static_cast<u128>(h - l) * (b >> 32) >> 32);
  const u128 e = E(t);
  return e < lo ? lo : e > hi ? hi : static_cast<u64>(e);
}

int Digits(u64 n) { return static_cast<int>(std::to_string(n).size()); }

std::string Path(u64 i, u64 n, int d, u64 w) {
  u64 folders = 1;
  for (int level = 0; level < d; ++level) folders *= w;
  const u64 f = static_cast<u64>(static_cast<u128>(i) * folders / n);
  std::string path;
  char sz[32];
  for (u64 divisor = folders; divisor > 1;) {
    divisor /= w;
    std::snprintf(sz, sizeof sz, "%0*llu/", Digits(w - 1), static_cast<unsigned long long>(f / divisor % w));
    path += sz;
  }
  std::snprintf(sz, sizeof sz, "%0*llu", Digits(n - 1), static_cast<unsigned long long>(i));
  return path + sz;
}

TEST(LayoutAsDocumented, EveryFileIsWhereThePageSaysWithItsSizeAndSeed) {
  const struct {
    u64 nFiles, nMin, nMax;
    int nDepth, nWidth;
    bool bLog;
    unsigned int nSeed;
  } cases[] = {
      {2000, 4096, 1048576, 2, 10, true, 42},                     // the common range
      {1000, 1, 2, 0, 10, true, 7},                               // narrow: drawn uniform
      {1000, 1000000, 1000100, 1, 3, true, 9},                    // narrow in logarithm only
      {1000, 1, 4294967295ull, 3, 7, true, 0},                    // wide
      {500, 1, 0x7FFFFFFFFFFFFFFFull, 1, 16, true, 4294967295u},  // up to the largest size
      {1000, 4096, 65536, 2, 32, false, 5},                       // uniform
      {1000, 1, 0x7FFFFFFFFFFFFFFFull, 0, 10, false, 11},
      {7, 10, 10, 4, 2, true, 3},  // one size; more folders than files
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nMin << "-" << c.nMax << (c.bLog ? " log" : " uniform") << " seed "
                                    << c.nSeed);
    TreeSettings s;
    s.m_nFiles = c.nFiles;
    s.m_nMinSize = c.nMin;
    s.m_nMaxSize = c.nMax;
    s.m_nDepth = c.nDepth;
    s.m_nWidth = c.nWidth;
    s.m_spread = c.bLog ? SizeSpread::Log : SizeSpread::Uniform;
    s.m_nSeed = c.nSeed;
    ASSERT_TRUE(CTreeLayout::Check(s).empty());
    const CTreeLayout layout(s);
    for (u64 i = 0; i < c.nFiles; ++i) {
      const TreeFile file = layout.FileAt(i);
      ASSERT_EQ(file.strPath, Path(i, c.nFiles, c.nDepth, static_cast<u64>(c.nWidth))) << "file " << i;
      ASSERT_EQ(file.nSize, Size(R(c.nSeed, 2 * i + 2), c.nMin, c.nMax, c.bLog)) << "file " << i;
      ASSERT_EQ(file.nSeed, static_cast<unsigned int>(R(c.nSeed, 2 * i + 1))) << "file " << i;
    }
  }
}

}  // namespace
