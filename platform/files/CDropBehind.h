#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "platform/runtime/WinTypes.h"

// Keeps what a run streams through a file from staying in the page cache. Of an output the run
// emptied every page is its own: what was written is started to the disk behind the writer and
// dropped a few MiB later, once written. Of a file it reads, only the pages that were not cached
// before the run are dropped behind the reader: another program's hot pages stay.
class CDropBehind {
 public:
  CDropBehind() = default;
  CDropBehind(const CDropBehind&) = delete;
  CDropBehind& operator=(const CDropBehind&) = delete;

  void Begin(int fd) { m_fd = fd; }
  bool IsOn() const { return m_fd >= 0; }

  // [nFrom, nTo) was written (page cache, not yet on the disk). 0 or the errno of a write-back
  // that failed.
  int Written(ULONGLONG nFrom, ULONGLONG nTo);
  // Before a read of [nFrom, nTo) of a file nFileSize long: learns, ahead of the system's own
  // read-ahead, which pages were cached before.
  void WillRead(ULONGLONG nFrom, ULONGLONG nTo, ULONGLONG nFileSize);
  // The bytes below nTo have been read: what they brought into the cache goes.
  void HaveRead(ULONGLONG nTo);

  // Waits for what was written to reach the disk and drops everything left. 0 or an errno.
  int End();
  // Drops what it can without waiting; for a file that is given up.
  void Abandon();

 private:
  // Which pages of one stretch were in the cache before it was read; none known: all kept.
  struct Snapshot {
    ULONGLONG nBase;
    ULONGLONG nEnd;
    std::vector<unsigned char> resident;  // one per page, bit 0 set: cached before; empty: unknown
  };

  int SettleAndDrop(ULONGLONG nFrom, ULONGLONG nTo) const;
  void DropUncached(const Snapshot& snapshot) const;
  Snapshot Take(ULONGLONG nBase, ULONGLONG nLength) const;

  int m_fd = -1;
  // Written and not dropped yet: [m_nFrom, m_nTo); write-back started up to m_nStarted.
  ULONGLONG m_nFrom = 0;
  ULONGLONG m_nTo = 0;
  ULONGLONG m_nStarted = 0;
  // Read: the stretches whose pages have been looked at, in order, up to m_nKnownTo.
  std::deque<Snapshot> m_snapshots;
  ULONGLONG m_nKnownTo = 0;
};
