#pragma once

#include <cstdint>

#include "platform/runtime/WinTypes.h"

// Where a sparse file's holes lie, from (size, share, seed) alone. The file's whole 4 KiB blocks
// are taken in windows of 256 (1 MiB, the last one shorter); window w holds one hole of
// h(w) = floor(e P / 100) - floor(s P / 100) blocks, s and e its first and past-last block, so
// that the holes come to the share P of the whole blocks however the file is cut. The hole starts
// at block s + (M(seed, w) mod (e - s - h(w) + 1)), where M(seed, w) = mix(mix(seed) + w) and
// mix is SplitMix64's step (add 0x9E3779B97F4A7C15, then its two multiply-xorshift rounds). A last
// block shorter than 4 KiB is never a hole. Holes of neighbouring windows may touch.
class CSparseLayout {
 public:
  static constexpr ULONGLONG kBlock = 4096;
  static constexpr ULONGLONG kWindowBlocks = 256;

  struct Range {
    ULONGLONG nBegin;
    ULONGLONG nEnd;
  };

  CSparseLayout(ULONGLONG nFileSize, int nPercent, unsigned int nSeed);

  // The hole of window w, in bytes (empty where the window has none).
  Range HoleOf(ULONGLONG nWindow) const;
  ULONGLONG WindowOf(ULONGLONG nOffset) const { return nOffset / (kBlock * kWindowBlocks); }
  ULONGLONG Windows() const { return (m_nBlocks + kWindowBlocks - 1) / kWindowBlocks; }
  // The bytes in holes, all told.
  ULONGLONG HoleBytes() const;

  // fn(begin, end) for each hole's part inside [nFrom, nTo), in order.
  template <class Fn>
  void ForEachHole(ULONGLONG nFrom, ULONGLONG nTo, Fn fn) const {
    if (nFrom >= nTo) return;
    for (ULONGLONG w = WindowOf(nFrom); w < Windows() && w * kBlock * kWindowBlocks < nTo; ++w) {
      const Range hole = HoleOf(w);
      const ULONGLONG nBegin = hole.nBegin > nFrom ? hole.nBegin : nFrom;
      const ULONGLONG nEnd = hole.nEnd < nTo ? hole.nEnd : nTo;
      if (nBegin < nEnd) fn(nBegin, nEnd);
    }
  }
  // fn(begin, end) for each stretch of [nFrom, nTo) between holes, in order.
  template <class Fn>
  void ForEachData(ULONGLONG nFrom, ULONGLONG nTo, Fn fn) const {
    ULONGLONG nPos = nFrom;
    ForEachHole(nFrom, nTo, [&](ULONGLONG nBegin, ULONGLONG nEnd) {
      if (nPos < nBegin) fn(nPos, nBegin);
      nPos = nEnd;
    });
    if (nPos < nTo) fn(nPos, nTo);
  }
  // Zeros the bytes of [nOffset, nOffset + nCount) at p that lie in holes.
  void ZeroHoles(ULONGLONG nOffset, BYTE* p, ULONGLONG nCount) const;

 private:
  ULONGLONG m_nBlocks;
  ULONGLONG m_nPercent;
  std::uint64_t m_nSeedMix;
};
