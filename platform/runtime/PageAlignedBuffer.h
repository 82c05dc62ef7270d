#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/runtime/WinTypes.h"

// Memory that the system copies to or from a file begins at a page. The system's copy between the
// page cache and a buffer is several times slower on some processors when the buffer lies 1 to 31
// bytes off the file offset within a page, and a large malloc block begins 16 bytes into one.
inline constexpr std::size_t kBufferPageSize = 4096;

using PageAlignedBuffer = std::unique_ptr<BYTE, decltype(&std::free)>;

inline PageAlignedBuffer MakePageAlignedBuffer(std::size_t nBytes) {
  const std::size_t nRounded = (nBytes + kBufferPageSize - 1) / kBufferPageSize * kBufferPageSize;
  PageAlignedBuffer buffer(static_cast<BYTE*>(std::aligned_alloc(kBufferPageSize, nRounded)), &std::free);
  if (!buffer) throw std::bad_alloc();
  return buffer;
}
