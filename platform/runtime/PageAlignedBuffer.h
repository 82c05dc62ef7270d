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
  bool bLarge = false;   // made by MakeLargePageBuffer
  bool bMapped = false;  // made by MakeLendableBuffer
  void operator()(BYTE* p) const;
};

using PageAlignedBuffer = std::unique_ptr<BYTE, PageAlignedBufferRelease>;

// At least nBytes; throws std::bad_alloc.
PageAlignedBuffer MakePageAlignedBuffer(std::size_t nBytes);

// At least nBytes in whole large pages (2 MiB), where the system gives them; throws
// std::bad_alloc. For direct transfers: a disk takes a request of so many pieces of memory at most
// (254 on a virtual disk, about 1 MiB of small pages), and a large page is one piece, so that an
// 8 MiB direct read went in 4 MiB requests instead of 1016 KiB ones, 2.5 times as fast.
PageAlignedBuffer MakeLargePageBuffer(std::size_t nBytes);

// At least nBytes in a mapping of its own, unmapped when given back, never kept or reused: a pipe
// lent its pages holds them until they are read, and they keep the bytes they had then; memory
// taken again by this process has other pages. Throws std::bad_alloc.
PageAlignedBuffer MakeLendableBuffer(std::size_t nBytes);
