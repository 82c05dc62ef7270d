#pragma once

#include <cstddef>
#include <memory>

#include "platform/runtime/WinTypes.h"

// Memory that the system copies to or from a file begins at a page. The system's copy between the
// page cache and a buffer is several times slower on some processors when the buffer lies 1 to 31
// bytes off the file offset within a page, and a large malloc block begins 16 bytes into one.
inline constexpr std::size_t kBufferPageSize = 4096;

// Gives a buffer back to its thread, which keeps the last two for the next ones: large blocks are
// otherwise mapped and unmapped each time, and a set of many files made on many threads would pay
// the page faults and the unmapping's interrupts of every processor for each file.
struct PageAlignedBufferRelease {
  std::size_t nBytes = 0;
  void operator()(BYTE* p) const;
};

using PageAlignedBuffer = std::unique_ptr<BYTE, PageAlignedBufferRelease>;

// At least nBytes; throws std::bad_alloc.
PageAlignedBuffer MakePageAlignedBuffer(std::size_t nBytes);
