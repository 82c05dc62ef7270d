#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies of a few bytes, inline: a call to memcpy would cost more than the rest of a 10-byte
// write or a record's number. Below 8 bytes byte by byte, so that a source the caller has just
// changed a byte of (a number being counted up) is not read back by a wider load that would have
// to wait for that store. From 8 to 16 bytes two fixed-size copies that may overlap, never
// reading beyond the source.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"  // the wide copies are for counts of 8 and more
inline void CopyShort(void* pDestination, const void* pSource, std::size_t n) {
  auto* pDst = static_cast<unsigned char*>(pDestination);
  const auto* pSrc = static_cast<const unsigned char*>(pSource);
  if (n - 8 <= 8) [[likely]] {
    std::uint64_t nHead, nTail;
    std::memcpy(&nHead, pSrc, 8);
    std::memcpy(&nTail, pSrc + n - 8, 8);
    std::memcpy(pDst, &nHead, 8);
    std::memcpy(pDst + n - 8, &nTail, 8);
    return;
  }
  if (n > 16) {
    std::memcpy(pDst, pSrc, n);
    return;
  }
  switch (n) {
    case 7:
      pDst[6] = pSrc[6];
      [[fallthrough]];
    case 6:
      pDst[5] = pSrc[5];
      [[fallthrough]];
    case 5:
      pDst[4] = pSrc[4];
      [[fallthrough]];
    case 4:
      pDst[3] = pSrc[3];
      [[fallthrough]];
    case 3:
      pDst[2] = pSrc[2];
      [[fallthrough]];
    case 2:
      pDst[1] = pSrc[1];
      [[fallthrough]];
    case 1:
      pDst[0] = pSrc[0];
      [[fallthrough]];
    default:
      break;
  }
}
#pragma GCC diagnostic pop
