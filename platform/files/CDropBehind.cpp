#include "platform/files/CDropBehind.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr ULONGLONG kPage = 4096;
// Write-back is started a stretch at a time and waited for, then dropped, kBehind later: enough
// in flight to keep the disk busy, little enough to leave the cache alone.
constexpr ULONGLONG kStretch = ULONGLONG{8} << 20;
constexpr ULONGLONG kBehind = ULONGLONG{24} << 20;
// The system reads ahead of a reader by up to twice its read-ahead (often 8 MiB, some set more):
// pages are looked at well before it can reach them.
constexpr ULONGLONG kLookAhead = ULONGLONG{64} << 20;

ULONGLONG PageDown(ULONGLONG n) { return n & ~(kPage - 1); }
ULONGLONG PageUp(ULONGLONG n) { return (n + kPage - 1) & ~(kPage - 1); }

int SyncRange(int fd, ULONGLONG nFrom, ULONGLONG nTo, unsigned int nFlags) {
  for (;;) {
    if (::sync_file_range(fd, static_cast<off_t>(nFrom), static_cast<off_t>(nTo - nFrom), nFlags) == 0) return 0;
    if (errno == EINTR) continue;
    // A file system without ranges of its own to start (tmpfs, some network ones): nothing to wait for.
    if (errno == EINVAL || errno == ESPIPE || errno == ENOSYS || errno == EOPNOTSUPP) return 0;
    return errno;
  }
}

void Drop(int fd, ULONGLONG nFrom, ULONGLONG nTo) {
  if (nTo > nFrom) ::posix_fadvise(fd, static_cast<off_t>(nFrom), static_cast<off_t>(nTo - nFrom), POSIX_FADV_DONTNEED);
}

}  // namespace

// Whole pages: the system keeps a partly covered page, and the last page of a file is as often
// partial as not. Every page of an output the run emptied is the run's own.
int CDropBehind::SettleAndDrop(ULONGLONG nFrom, ULONGLONG nTo) const {
  const ULONGLONG nBegin = PageDown(nFrom), nEnd = PageUp(nTo);
  if (nEnd <= nBegin) return 0;
  const int nErrno =
      SyncRange(m_fd, nBegin, nEnd, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  if (nErrno != 0) return nErrno;
  Drop(m_fd, nBegin, nEnd);
  return 0;
}

int CDropBehind::Written(ULONGLONG nFrom, ULONGLONG nTo) {
  if (!IsOn() || nTo <= nFrom) return 0;
  if (m_nTo > m_nFrom && (nFrom > m_nTo || nTo < m_nFrom)) {
    // Elsewhere: what was pending goes now, so that nothing is left behind in the cache.
    const int nErrno = SettleAndDrop(m_nFrom, m_nTo);
    m_nFrom = m_nTo = m_nStarted = 0;
    if (nErrno != 0) return nErrno;
  }
  if (m_nTo <= m_nFrom) {
    m_nFrom = m_nStarted = nFrom;
    m_nTo = nTo;
  } else {
    m_nFrom = std::min(m_nFrom, nFrom);
    m_nTo = std::max(m_nTo, nTo);
  }
  m_nStarted = std::max(m_nStarted, m_nFrom);
  if (m_nTo >= m_nStarted + kStretch) {
    if (const int nErrno = SyncRange(m_fd, m_nStarted, m_nTo, SYNC_FILE_RANGE_WRITE); nErrno != 0) return nErrno;
    m_nStarted = m_nTo;
  }
  while (m_nTo - m_nFrom > kBehind) {
    const int nErrno = SettleAndDrop(m_nFrom, m_nFrom + kStretch);
    m_nFrom += kStretch;
    if (nErrno != 0) return nErrno;
  }
  return 0;
}

CDropBehind::Snapshot CDropBehind::Take(ULONGLONG nBase, ULONGLONG nLength) const {
  Snapshot snapshot{nBase, nBase + nLength, {}};
  const size_t nMapped = static_cast<size_t>(PageUp(nLength));
  if (nMapped == 0) return snapshot;
  // A view that is never touched brings nothing in; it only lets the system be asked.
  void* const p = ::mmap(nullptr, nMapped, PROT_READ, MAP_SHARED, m_fd, static_cast<off_t>(nBase));
  if (p == MAP_FAILED) return snapshot;
  snapshot.resident.resize(nMapped / kPage);
  if (::mincore(p, nMapped, snapshot.resident.data()) != 0) snapshot.resident.clear();
  ::munmap(p, nMapped);
  return snapshot;
}

void CDropBehind::DropUncached(const Snapshot& snapshot) const {
  const size_t nPages = snapshot.resident.size();
  for (size_t i = 0; i < nPages;) {
    if (snapshot.resident[i] & 1) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < nPages && !(snapshot.resident[j] & 1)) ++j;
    Drop(m_fd, snapshot.nBase + i * kPage, snapshot.nBase + j * kPage);
    i = j;
  }
}

void CDropBehind::WillRead(ULONGLONG nFrom, ULONGLONG nTo, ULONGLONG nFileSize) {
  if (!IsOn()) return;
  if (!m_snapshots.empty() && (nFrom < m_snapshots.front().nBase || nFrom > m_nKnownTo)) {
    for (const Snapshot& snapshot : m_snapshots) DropUncached(snapshot);
    m_snapshots.clear();
  }
  if (m_snapshots.empty()) m_nKnownTo = nFrom - nFrom % kStretch;
  const ULONGLONG nLimit = std::min(PageUp(nFileSize), nTo + kLookAhead);
  while (m_nKnownTo < nLimit) {
    const ULONGLONG nLength = std::min(kStretch, PageUp(nFileSize) - m_nKnownTo);
    m_snapshots.push_back(Take(m_nKnownTo, nLength));
    m_nKnownTo += nLength;
  }
}

void CDropBehind::HaveRead(ULONGLONG nTo) {
  while (!m_snapshots.empty() && m_snapshots.front().nEnd <= nTo) {
    DropUncached(m_snapshots.front());
    m_snapshots.pop_front();
  }
}

int CDropBehind::End() {
  if (!IsOn()) return 0;
  int nErrno = 0;
  if (m_nTo > m_nFrom) nErrno = SettleAndDrop(m_nFrom, m_nTo);
  for (const Snapshot& snapshot : m_snapshots) DropUncached(snapshot);
  m_snapshots.clear();
  m_nFrom = m_nTo = m_nStarted = m_nKnownTo = 0;
  m_fd = -1;
  return nErrno;
}

void CDropBehind::Abandon() {
  if (!IsOn()) return;
  if (m_nTo > m_nFrom) Drop(m_fd, PageDown(m_nFrom), PageUp(m_nTo));
  for (const Snapshot& snapshot : m_snapshots) DropUncached(snapshot);
  m_snapshots.clear();
  m_nFrom = m_nTo = m_nStarted = m_nKnownTo = 0;
  m_fd = -1;
}
