#pragma once

#include <atomic>
#include <vector>

#include "platform/runtime/WinTypes.h"

// The inode of each file of a range that a run made, 0 for the others, noted from several
// threads. Room is taken in blocks as files are made, so that the table of a set of billions of
// files costs what its made files need, 8 bytes each.
class CMadeFiles {
 public:
  explicit CMadeFiles(ULONGLONG nFiles = 0) : m_blocks((nFiles >> kBlockBits) + 1) {}
  CMadeFiles(const CMadeFiles&) = delete;
  CMadeFiles& operator=(const CMadeFiles&) = delete;
  ~CMadeFiles();

  // File i (from the range's first) has the inode; false when no memory could be had to note it.
  bool Note(ULONGLONG i, ULONGLONG nInode);
  ULONGLONG Inode(ULONGLONG i) const {
    const ULONGLONG* pBlock = m_blocks[i >> kBlockBits].load(std::memory_order_acquire);
    return pBlock ? pBlock[i & kBlockMask] : 0;
  }

 private:
  static constexpr unsigned kBlockBits = 16;
  static constexpr ULONGLONG kBlockMask = (ULONGLONG{1} << kBlockBits) - 1;
  std::vector<std::atomic<ULONGLONG*>> m_blocks;
};
