#include "tree/CMadeFiles.h"

#include <cstdlib>

CMadeFiles::~CMadeFiles() {
  for (std::atomic<ULONGLONG*>& block : m_blocks) std::free(block.load());
}

bool CMadeFiles::Note(ULONGLONG i, ULONGLONG nInode) {
  std::atomic<ULONGLONG*>& block = m_blocks[i >> kBlockBits];
  ULONGLONG* pBlock = block.load(std::memory_order_acquire);
  if (!pBlock) {
    ULONGLONG* pNew = static_cast<ULONGLONG*>(std::calloc(kBlockMask + 1, sizeof(ULONGLONG)));
    if (!pNew) return false;
    // Another job may have given the block its room first.
    if (block.compare_exchange_strong(pBlock, pNew, std::memory_order_acq_rel)) {
      pBlock = pNew;
    } else {
      std::free(pNew);
    }
  }
  pBlock[i & kBlockMask] = nInode;
  return true;
}
