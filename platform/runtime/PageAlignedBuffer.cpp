#include "platform/runtime/PageAlignedBuffer.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace {

// The thread's spare buffers, each with its size; freed when the thread ends.
struct Spare {
  BYTE* p = nullptr;
  std::size_t nBytes = 0;
};

struct SpareBuffers {
  Spare spares[2];
  ~SpareBuffers() {
    for (Spare& spare : spares) std::free(spare.p);
  }
};

thread_local SpareBuffers t_spares;

}  // namespace

void PageAlignedBufferRelease::operator()(BYTE* p) const {
  if (!p) return;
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
  *pSmallest = {p, nBytes};
}

PageAlignedBuffer MakePageAlignedBuffer(std::size_t nBytes) {
  const std::size_t nRounded = (nBytes + kBufferPageSize - 1) / kBufferPageSize * kBufferPageSize;
  // The smallest spare that is large enough.
  Spare* pFit = nullptr;
  for (Spare& spare : t_spares.spares) {
    if (spare.p && spare.nBytes >= nRounded && (!pFit || spare.nBytes < pFit->nBytes)) pFit = &spare;
  }
  if (pFit) {
    const Spare taken = std::exchange(*pFit, Spare{});
    return PageAlignedBuffer(taken.p, PageAlignedBufferRelease{taken.nBytes});
  }
  BYTE* const p = static_cast<BYTE*>(std::aligned_alloc(kBufferPageSize, nRounded));
  if (!p) throw std::bad_alloc();
  return PageAlignedBuffer(p, PageAlignedBufferRelease{nRounded});
}
