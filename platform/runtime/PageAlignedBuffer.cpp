#include "platform/runtime/PageAlignedBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

// The thread's spare buffers, each with its size; freed when the thread ends.
struct Spare {
  BYTE* p = nullptr;
  std::size_t nBytes = 0;
  bool bLarge = false;
};

constexpr std::size_t kLargePageSize = std::size_t{2} << 20;

struct SpareBuffers {
  Spare spares[2];
  ~SpareBuffers() {
    for (Spare& spare : spares) std::free(spare.p);
  }
};

thread_local SpareBuffers t_spares;

// The smallest spare of at least nBytes, of large pages if asked; null when there is none.
Spare* FittingSpare(std::size_t nBytes, bool bLarge) {
  Spare* pFit = nullptr;
  for (Spare& spare : t_spares.spares) {
    if (spare.p && spare.nBytes >= nBytes && (spare.bLarge || !bLarge) && (!pFit || spare.nBytes < pFit->nBytes)) {
      pFit = &spare;
    }
  }
  return pFit;
}

PageAlignedBuffer TakeSpare(Spare& spare) {
  const Spare taken = std::exchange(spare, Spare{});
  return PageAlignedBuffer(taken.p, PageAlignedBufferRelease{taken.nBytes, taken.bLarge});
}

}  // namespace

void PageAlignedBufferRelease::operator()(BYTE* p) const {
  if (!p) return;
  if (bMapped) {
    ::munmap(p, nBytes);
    return;
  }
  // The smallest spare (an empty slot first) makes room for the one given back, when that is larger.
  Spare* pSmallest = &t_spares.spares[0];
  for (Spare& spare : t_spares.spares) {
    if (!spare.p || (pSmallest->p && spare.nBytes < pSmallest->nBytes)) pSmallest = &spare;
  }
  if (pSmallest->p && pSmallest->nBytes >= nBytes) {
    std::free(p);
    return;
  }
  std::free(pSmallest->p);
  *pSmallest = {p, nBytes, bLarge};
}

PageAlignedBuffer MakePageAlignedBuffer(std::size_t nBytes) {
  const std::size_t nRounded = (nBytes + kBufferPageSize - 1) / kBufferPageSize * kBufferPageSize;
  if (Spare* const pFit = FittingSpare(nRounded, false)) return TakeSpare(*pFit);
  BYTE* const p = static_cast<BYTE*>(std::aligned_alloc(kBufferPageSize, nRounded));
  if (!p) throw std::bad_alloc();
  return PageAlignedBuffer(p, PageAlignedBufferRelease{nRounded, false});
}

PageAlignedBuffer MakeLargePageBuffer(std::size_t nBytes) {
  const std::size_t nRounded =
      (std::max<std::size_t>(nBytes, 1) + kLargePageSize - 1) / kLargePageSize * kLargePageSize;
  if (Spare* const pFit = FittingSpare(nRounded, true)) return TakeSpare(*pFit);
  BYTE* const p = static_cast<BYTE*>(std::aligned_alloc(kLargePageSize, nRounded));
  if (!p) throw std::bad_alloc();
  // Only a wish: where the system refuses it, or has no large page free, small pages serve.
  ::madvise(p, nRounded, MADV_HUGEPAGE);
  return PageAlignedBuffer(p, PageAlignedBufferRelease{nRounded, true});
}

PageAlignedBuffer MakeLendableBuffer(std::size_t nBytes) {
  const std::size_t nRounded =
      (std::max<std::size_t>(nBytes, 1) + kBufferPageSize - 1) / kBufferPageSize * kBufferPageSize;
  void* const p = ::mmap(nullptr, nRounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return PageAlignedBuffer(static_cast<BYTE*>(p), PageAlignedBufferRelease{nRounded, false, true});
}
