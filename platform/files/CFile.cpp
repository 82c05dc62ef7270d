#include "platform/files/CFile.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "platform/files/LargestWrite.h"

#ifndef STATX_DIOALIGN
#define STATX_DIOALIGN 0x00002000U
#endif

// How the open modes map onto POSIX. There are no share modes here; open-file-description locks
// give "others may read, nobody else may write" among the programs that ask:
//
//   mode                                     open() flags                    lock
//   modeCreate|modeWrite|shareDenyWrite      O_RDWR|O_CREAT, then emptied    F_WRLCK, whole file
//   modeRead|shareDenyWrite                  O_RDONLY                        F_RDLCK, whole file
//
// Both open with O_NONBLOCK|O_CLOEXEC (a FIFO must not hang the open) and refuse anything but a
// regular file before it is locked or emptied. The output is opened for reading as well so that
// a stretch of it can be read back and patched; one that may be written but not read is opened
// O_WRONLY and its scattered writes are written back piece by piece instead.

namespace {

thread_local LONG g_lLastError = 0;

constexpr ULONGLONG kMaxPosition = static_cast<ULONGLONG>(std::numeric_limits<off_t>::max());
constexpr size_t kPageSize = 4096;

int OpenRetrying(const char* pszName, int nFlags) {
  for (;;) {
    const int fd = ::open(pszName, nFlags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

int LockWhole(int fd, short nType) {
  struct flock lock = {};
  lock.l_type = nType;
  lock.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int CloseChecked(int fd) {
  // Linux releases the descriptor even when close reports EINTR.
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

// Writes all of [p, p+n) at offset nPos: 0 or an errno. No progress at all means a full disk.
int PwriteFully(int fd, const char* p, size_t n, ULONGLONG nPos) {
  while (n > 0) {
    const ssize_t nDone = ::pwrite(fd, p, std::min(n, kLargestWrite), static_cast<off_t>(nPos));
    if (nDone < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (nDone == 0) return ENOSPC;
    p += nDone;
    n -= static_cast<size_t>(nDone);
    nPos += static_cast<ULONGLONG>(nDone);
  }
  return 0;
}

// Reads up to n bytes at nPos; the count that came, fewer only at the end of the file. -errno on
// failure.
ssize_t PreadFully(int fd, char* p, size_t n, ULONGLONG nPos) {
  size_t nTotal = 0;
  while (nTotal < n) {
    const ssize_t nDone = ::pread(fd, p + nTotal, n - nTotal, static_cast<off_t>(nPos + nTotal));
    if (nDone < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (nDone == 0) break;
    nTotal += static_cast<size_t>(nDone);
  }
  return static_cast<ssize_t>(nTotal);
}

// A direct transfer allocates no page cache, so the limit of LargestWrite.h does not hold for it;
// below about 1 MiB a disk without a queue of requests from us idles between them, and up to what
// it takes in one request it idles less.
constexpr size_t kLargestDirect = size_t{1} << 22;
// The stretch of a direct output read back, patched and written back in one: a mapped view would
// read it through the cache.
constexpr size_t kRegionSize = size_t{8} << 20;

// What direct transfers on fd must be aligned to: 0, or EINVAL where its file system takes none.
// Where the system cannot tell, the page: a multiple of every logical block size in use.
int DirectAlignment(int fd, size_t& nUnit, size_t& nMemory) {
  struct statx stx = {};
  nUnit = nMemory = kPageSize;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &stx) != 0 || !(stx.stx_mask & STATX_DIOALIGN)) return 0;
  if (stx.stx_dio_offset_align == 0 || stx.stx_dio_offset_align > kLargestDirect) return EINVAL;
  nUnit = stx.stx_dio_offset_align;
  nMemory = std::max<size_t>(stx.stx_dio_mem_align, 1);
  return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The path of the file open as fd, with no link in it; empty when the name no longer leads there.
CString FullNameOf(int fd, const CString& strName) {
  std::unique_ptr<char, decltype(&std::free)> full(::realpath(strName.c_str(), nullptr), &std::free);
  struct stat byName, open;
  if (!full || ::lstat(full.get(), &byName) != 0 || ::fstat(fd, &open) != 0 || !SameFile(byName, open)) return {};
  return full.get();
}

void FillStatus(const struct stat& st, CFileStatus& rStatus) {
  rStatus.m_size = st.st_size;
  rStatus.m_attribute = S_ISDIR(st.st_mode) ? CFile::directory : 0;
  rStatus.m_bRegular = S_ISREG(st.st_mode);
  rStatus.m_nDevice = st.st_dev;
  rStatus.m_nInode = st.st_ino;
  rStatus.m_bLink = FALSE;
  rStatus.m_strFullName.clear();
}

// Space set aside beyond the length is not held to the file size limit by the system; the run
// must still hear of it at sizing.
ULONGLONG FileSizeLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxPosition;
  return std::min<ULONGLONG>(limit.rlim_cur, kMaxPosition);
}

// 0 or an errno; a folder's file system that cannot sync folders has nothing to wait for.
int SyncFolderOf(const CString& strFullName, const CBeneath& beneath) {
  const size_t nSlash = strFullName.rfind('/');
  if (strFullName.empty() || nSlash == CString::npos) return 0;
  const CString strFolder = nSlash == 0 ? "/" : strFullName.substr(0, nSlash);
  const int fd = !beneath.Given()         ? OpenRetrying(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                 : nSlash < beneath.nSkip ? ::fcntl(beneath.nFolder, F_DUPFD_CLOEXEC, 0)
                                          : beneath.Open(strFolder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  int nResult;
  do nResult = ::fsync(fd);
  while (nResult != 0 && errno == EINTR);
  const int nErrno = nResult == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return nErrno;
}

// A patch that touches a page the file no longer holds gets SIGBUS. The guard of the patch under
// way turns that into a return to Patch, which raises a file exception instead.
struct PatchGuard {
  const char* pBegin;
  const char* pEnd;
  sigjmp_buf jump;
};

thread_local PatchGuard* t_pGuard = nullptr;
struct sigaction g_busActionBefore;
int g_nMappedFiles = 0;  // the handler stays while any output that has been mapped is open
std::mutex g_busMutex;   // outputs are opened and closed on several threads at once

extern "C" void OnBusError(int nSignal, siginfo_t* pInfo, void*) {
  PatchGuard* const pGuard = t_pGuard;
  const char* const pAt = static_cast<const char*>(pInfo->si_addr);
  if (pGuard && pInfo->si_code > 0 && pAt >= pGuard->pBegin && pAt < pGuard->pEnd) {
    t_pGuard = nullptr;
    siglongjmp(pGuard->jump, 1);
  }
  // Not a patch's: the disposition from before takes it, when the access that failed is made
  // again, or at once for a signal that was sent.
  ::sigaction(SIGBUS, &g_busActionBefore, nullptr);
  if (pInfo->si_code <= 0) ::raise(nSignal);
}

void TakeBusErrors() {
  const std::lock_guard<std::mutex> lock(g_busMutex);
  if (g_nMappedFiles++ > 0) return;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  // Not blocked while handled, so that the jump out of the handler need not restore the mask: a
  // patch then costs no system call to guard.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &g_busActionBefore);
}

void ReleaseBusErrors() {
  const std::lock_guard<std::mutex> lock(g_busMutex);
  if (--g_nMappedFiles == 0) ::sigaction(SIGBUS, &g_busActionBefore, nullptr);
}

// The mapped view: windows of at least kMapSize bytes that begin and end at multiples of
// kMapAlign, both in the file and in memory (or at the file's end), so that the system can map
// the file's pages in large pieces: a view that cuts through one costs many times more.
constexpr ULONGLONG kMapSize = ULONGLONG{1} << 23;
constexpr ULONGLONG kMapAlign = ULONGLONG{1} << 21;

ULONGLONG RoundUp(ULONGLONG n, ULONGLONG nUnit) { return (n + nUnit - 1) & ~(nUnit - 1); }

// The system's copy between the page cache and a buffer is several times slower where the
// destination lies 1 to 31 bytes past the source within a page (seen on two generations of
// processors; 63 leaves room). A copy of our own through a buffer placed to match costs less
// there; at any other distance it costs more than the system's.
constexpr ULONGLONG kSlowDistance = 64;

bool IsSlowCopy(ULONGLONG nDestination, ULONGLONG nSource) {
  const ULONGLONG nDistance = (nDestination - nSource) % kPageSize;
  return nDistance != 0 && nDistance < kSlowDistance;
}

// The window an output of this thread gave back last, kept for its next one: a set of many small
// files would otherwise have a window mapped, faulted in and unmapped for each.
thread_local std::unique_ptr<char, decltype(&std::free)> t_pSpareWindow(nullptr, &std::free);

// Windows are all of one size.
char* TakeWindow(size_t nBytes) {
  if (t_pSpareWindow) return t_pSpareWindow.release();
  return static_cast<char*>(std::aligned_alloc(kPageSize, nBytes));
}

void GiveBackWindow(char* pWindow) {
  if (!pWindow) return;
  if (t_pSpareWindow) {
    std::free(pWindow);
    return;
  }
  t_pSpareWindow.reset(pWindow);
}

}  // namespace

CFile::CFile() = default;

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error)) throw error;
}

CFile::~CFile() { Abort(); }

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError, CBeneath beneath) {
  assert(m_fd < 0 && "a CFile is opened once at a time");
  assert((nOpenFlags & ~(modeWrite | shareDenyWrite | modeCreate | modeCreateNew | osNoBuffer | osDropCache)) == 0 &&
         "unsupported mode");
  const CString strName = lpszFileName ? lpszFileName : "";
  const BOOL bWrite = (nOpenFlags & modeWrite) != 0;
  const BOOL bCreate = (nOpenFlags & modeCreate) != 0;
  const BOOL bNew = (nOpenFlags & modeCreateNew) != 0;
  const bool bDirect = (nOpenFlags & osNoBuffer) != 0;

  bool bCreatedHere = false;
  auto fail = [&](CFileException::Cause cause, int nErrno, int fd) {
    if (fd >= 0 && bCreatedHere) {
      // A file this open made goes again with its refusal: the run must not leave an empty one.
      struct stat byName, open;
      size_t nLeaf = 0;
      const int nAt = beneath.Given() ? beneath.OpenParent(strName, nLeaf) : AT_FDCWD;
      const char* const pszLeaf = strName.c_str() + nLeaf;
      if (nAt != -1 && ::fstatat(nAt, pszLeaf, &byName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
          SameFile(byName, open)) {
        ::unlinkat(nAt, pszLeaf, 0);
      }
      if (nAt >= 0) ::close(nAt);
    }
    if (fd >= 0) ::close(fd);
    // A link on the way is named itself.
    const CString strLink = nErrno == ELOOP && beneath.Given() ? beneath.LinkOnTheWay(strName) : CString();
    if (pError) *pError = CFileException(cause, nErrno, strLink.empty() ? strName : strLink);
    return FALSE;
  };
  auto failOs = [&](int nErrno, int fd) { return fail(CFileException::OsErrorToCause(nErrno), nErrno, fd); };

  // Taken first: a run that cannot have its window must not have emptied the file.
  std::unique_ptr<char, decltype(&GiveBackWindow)> window(nullptr, &GiveBackWindow);
  if (bWrite) {
    window.reset(TakeWindow(kWindowSize));
    if (!window) return failOs(ENOMEM, -1);
  }

  const auto openName = [&](int nFlags) {
    if (!beneath.Given()) return OpenRetrying(strName.c_str(), nFlags);
    return bWrite ? beneath.Open(strName, nFlags, 0666) : beneath.OpenRegular(strName, nFlags);
  };
  const int nCommon = (bCreate ? O_CREAT : 0) | O_NONBLOCK | O_CLOEXEC;
  BOOL bReadBack = bWrite;
  int fd = -1;
  if (bNew) {
    fd = openName(O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
    if (fd < 0) return failOs(errno, -1);
    bCreatedHere = true;
  }
  if (bCreate && bDirect) {
    // Whether the name was made here, for a refusal of direct transfers that comes after it.
    fd = openName(O_RDWR | nCommon | O_EXCL);
    bCreatedHere = fd >= 0;
  }
  if (fd < 0) fd = openName((bWrite ? O_RDWR : O_RDONLY) | nCommon);
  if (fd < 0 && bWrite && errno == EACCES) {
    // A file we may write but not read: written without reading any of it back.
    bReadBack = FALSE;
    fd = openName(O_WRONLY | nCommon);
  }
  // Refused unopened below a folder: the same refusal as of a name opened.
  if (fd < 0 && beneath.Given() && !bWrite && (errno == EINVAL || errno == EISDIR)) {
    return fail(CFileException::accessDenied, errno, -1);
  }
  if (fd < 0) return failOs(errno, -1);

  // What O_EXCL made is an empty regular file.
  struct stat st = {};
  if (!bNew && ::fstat(fd, &st) != 0) return failOs(errno, fd);
  if (!bNew && !S_ISREG(st.st_mode))
    return fail(CFileException::accessDenied, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, fd);
  if (nOpenFlags & shareDenyWrite) {
    const int nErrno = LockWhole(fd, bWrite ? F_WRLCK : F_RDLCK);
    if (nErrno == EAGAIN || nErrno == EACCES) return fail(CFileException::sharingViolation, nErrno, fd);
    if (nErrno != 0) return failOs(nErrno, fd);
  }
  // Opened blocking, a new file's flags change only for direct transfers.
  const bool bFlags = !bNew || bDirect;
  const int nStatus = bFlags ? ::fcntl(fd, F_GETFL) : 0;
  if (nStatus < 0) return failOs(errno, fd);
  int nWanted = nStatus & ~O_NONBLOCK;
  size_t nDirectUnit = 0, nDirectMemory = 0;
  std::unique_ptr<char, decltype(&std::free)> bounce(nullptr, &std::free);
  if (bDirect) {
    // Asked before the file is emptied: a refusal leaves it as it was.
    if (DirectAlignment(fd, nDirectUnit, nDirectMemory) != 0) return fail(CFileException::directIoRefused, EINVAL, fd);
    bounce.reset(static_cast<char*>(std::aligned_alloc(std::max(nDirectMemory, kPageSize), kLargestDirect)));
    if (!bounce) return failOs(ENOMEM, fd);
    nWanted |= O_DIRECT;
  }
  if (bFlags && ::fcntl(fd, F_SETFL, nWanted) != 0) {
    if (bDirect && errno == EINVAL) return fail(CFileException::directIoRefused, EINVAL, fd);
    return failOs(errno, fd);
  }
  if (bCreate && st.st_size != 0) {
    if (::ftruncate(fd, 0) != 0) return failOs(errno, fd);
    st.st_size = 0;
  }
  if (bWrite) {
    m_pWindow = window.release();
    m_nWindowBase = 0;
    m_nWindowBias = m_nWindowLimit = Address(m_pWindow);
    m_nWindowLimit += kWindowSize;
  }

  m_strFileName = strName;
  m_beneath = beneath;
  m_fd = fd;
  m_bWrite = bWrite;
  m_bReadBack = bReadBack;
  m_bNew = bNew;
  m_nPos = m_nReadEnd = 0;
  m_nSize = static_cast<ULONGLONG>(st.st_size);
  m_nBacked = 0;
  m_nModifiedSec = st.st_mtim.tv_sec;
  m_nModifiedNsec = st.st_mtim.tv_nsec;
  m_nChangedSec = st.st_ctim.tv_sec;
  m_nChangedNsec = st.st_ctim.tv_nsec;
  m_nDirectUnit = nDirectUnit;
  m_nDirectMemory = nDirectMemory;
  m_pBounce = bounce.release();
  // Of an input read directly nothing reaches the cache; of an output written directly, the
  // pieces that do not fill a block do.
  if ((nOpenFlags & osDropCache) || (bDirect && bWrite)) m_drop.Begin(fd);
  return TRUE;
}

// 0 or an errno. The ends of a direct stretch that do not fill a block go through the cache.
int CFile::WriteAt(const char* p, size_t nCount, ULONGLONG nPos) {
  if (!m_nDirectUnit) {
    if (const int nErrno = PwriteFully(m_fd, p, nCount, nPos); nErrno != 0) return nErrno;
    return m_drop.Written(nPos, nPos + nCount);
  }
  while (nCount > 0) {
    const size_t nOff = static_cast<size_t>(nPos % m_nDirectUnit);
    size_t nDone = 0;
    if (nOff != 0 || nCount < m_nDirectUnit) {
      nDone = nOff != 0 ? std::min(nCount, m_nDirectUnit - nOff) : nCount;
      if (const int nErrno = WriteThroughCache(p, nDone, nPos); nErrno != 0) return nErrno;
    } else {
      const size_t nPiece = std::min(nCount - nCount % m_nDirectUnit, kLargestDirect);
      const char* pFrom = p;
      if (reinterpret_cast<std::uintptr_t>(p) % m_nDirectMemory != 0) {
        std::memcpy(m_pBounce, p, nPiece);
        pFrom = m_pBounce;
      }
      const ssize_t nWritten = ::pwrite(m_fd, pFrom, nPiece, static_cast<off_t>(nPos));
      if (nWritten < 0 && errno == EINTR) continue;
      if (nWritten < 0) return errno;
      if (nWritten == 0) return ENOSPC;
      nDone = static_cast<size_t>(nWritten);
    }
    p += nDone;
    nCount -= nDone;
    nPos += nDone;
    // The next piece would grow a file cut meanwhile back over what was cut away.
    if (nCount > 0) {
      if (const int nErrno = CutBelow(nPos); nErrno != 0) return nErrno;
    }
  }
  return 0;
}

// 0 while the file reaches nEnd; kCutAway, or an errno where that cannot be told.
int CFile::CutBelow(ULONGLONG nEnd) const {
  struct stat st;
  if (::fstat(m_fd, &st) != 0) return errno;
  return static_cast<ULONGLONG>(st.st_size) < nEnd ? kCutAway : 0;
}

int CFile::WriteThroughCache(const char* p, size_t nCount, ULONGLONG nPos) {
  if (const int nErrno = SetDirect(false); nErrno != 0) return nErrno;
  int nErrno = PwriteFully(m_fd, p, nCount, nPos);
  if (const int nBack = SetDirect(true); nErrno == 0) nErrno = nBack;
  if (nErrno == 0) nErrno = m_drop.Written(nPos, nPos + nCount);
  return nErrno;
}

int CFile::SetDirect(bool bDirect) const {
  const int nStatus = ::fcntl(m_fd, F_GETFL);
  if (nStatus < 0) return errno;
  if (::fcntl(m_fd, F_SETFL, bDirect ? nStatus | O_DIRECT : nStatus & ~O_DIRECT) != 0) return errno;
  return 0;
}

// Up to nCount bytes at nPos, fewer only at the end of the file; -errno on failure.
ssize_t CFile::ReadFrom(char* p, size_t nCount, ULONGLONG nPos) {
  if (m_nDirectUnit) return ReadDirect(p, nCount, nPos);
  if (!m_bWrite) m_drop.WillRead(nPos, nPos + nCount, m_nSize);
  const ssize_t nGot = PreadFully(m_fd, p, nCount, nPos);
  if (!m_bWrite && nGot > 0) m_drop.HaveRead(nPos + static_cast<ULONGLONG>(nGot));
  return nGot;
}

// Bytes that do not begin or end a block, or memory that is not aligned, are read by the blocks
// around them into the bounce buffer: a read past the end only comes back short.
ssize_t CFile::ReadDirect(char* p, size_t nCount, ULONGLONG nPos) {
  const size_t nUnit = m_nDirectUnit;
  size_t nTotal = 0;
  while (nTotal < nCount) {
    const ULONGLONG nAt = nPos + nTotal;
    const size_t nLeft = nCount - nTotal;
    const size_t nOff = static_cast<size_t>(nAt % nUnit);
    char* const pTo = p + nTotal;
    if (nOff == 0 && nLeft >= nUnit && reinterpret_cast<std::uintptr_t>(pTo) % m_nDirectMemory == 0) {
      // Into the caller's memory a read may be as large as asked: the system splits it into
      // requests that are all in flight at once.
      const ssize_t nGot = ::pread(m_fd, pTo, nLeft - nLeft % nUnit, static_cast<off_t>(nAt));
      if (nGot < 0 && errno == EINTR) continue;
      if (nGot < 0) return -errno;
      if (nGot == 0) break;
      nTotal += static_cast<size_t>(nGot);
      continue;
    }
    const size_t nAsk = std::min(kLargestDirect, (nOff + nLeft + nUnit - 1) / nUnit * nUnit);
    const ssize_t nGot = ::pread(m_fd, m_pBounce, nAsk, static_cast<off_t>(nAt - nOff));
    if (nGot < 0 && errno == EINTR) continue;
    if (nGot < 0) return -errno;
    if (nGot == 0) break;
    if (static_cast<size_t>(nGot) <= nOff) break;  // the file ends before them
    const size_t nTake = std::min(static_cast<size_t>(nGot) - nOff, nLeft);
    std::memcpy(pTo, m_pBounce + nOff, nTake);
    nTotal += nTake;
  }
  return static_cast<ssize_t>(nTotal);
}

void CFile::Raise(int nErrno) const {
  if (nErrno == kCutAway) throw CFileException(CFileException::endOfFile, 0, m_strFileName);
  CFileException::ThrowOsError(nErrno, m_strFileName.c_str());
}

// The region read back for patches goes to the file, and is forgotten. 0 or an errno.
int CFile::FlushRegionQuietly() {
  const ULONGLONG nLength = m_bRegionDirty ? m_nRegionLength : 0;
  m_nRegionLength = 0;
  m_bRegionDirty = FALSE;
  if (nLength == 0) return 0;
  return WriteAt(RegionBytes(), static_cast<size_t>(nLength), m_nRegionBase);
}

void CFile::FlushRegion() {
  if (!m_bRegionDirty) {
    m_nRegionLength = 0;
    return;
  }
  CheckNotCut();
  if (const int nErrno = FlushRegionQuietly(); nErrno != 0) Raise(nErrno);
}

// Patches read a region of the file around them, aligned for direct reads, and write it back when
// a patch falls outside it or anything else is done with the file.
BOOL CFile::PatchDirect(ULONGLONG nPos, size_t nCount, PatchFunction patch, void* pContext) {
  if (nCount == 0) return TRUE;
  FoldCursor();
  FlushWindow();
  if (nPos < m_nRegionBase || nPos + nCount > m_nRegionBase + m_nRegionLength) {
    const ULONGLONG nBase = nPos - nPos % m_nDirectUnit;
    if (nPos + nCount > nBase + kRegionSize) return FALSE;
    FlushRegion();
    if (!m_region) {
      // In large pages: read and written back in requests as large as the disk takes.
      try {
        m_region = MakeLargePageBuffer(kRegionSize);
      } catch (const std::bad_alloc&) {
        return FALSE;
      }
    }
    const ULONGLONG nEnd = std::min<ULONGLONG>(nBase + kRegionSize, m_nSize);
    const ssize_t nGot = ReadDirect(RegionBytes(), static_cast<size_t>(nEnd - nBase), nBase);
    if (nGot < 0) Raise(static_cast<int>(-nGot));
    if (static_cast<ULONGLONG>(nGot) < nEnd - nBase) throw CFileException(CFileException::endOfFile, 0, m_strFileName);
    m_nRegionBase = nBase;
    m_nRegionLength = nEnd - nBase;
  }
  patch(RegionBytes() + (nPos - m_nRegionBase), pContext);
  m_bRegionDirty = TRUE;
  return TRUE;
}

void CFile::CheckInputUnchanged() const {
  struct stat st;
  if (::fstat(m_fd, &st) != 0) Raise(errno);
  // The change time catches a writer that put the modification time back.
  if (static_cast<ULONGLONG>(st.st_size) != m_nSize || st.st_mtim.tv_sec != m_nModifiedSec ||
      st.st_mtim.tv_nsec != m_nModifiedNsec || st.st_ctim.tv_sec != m_nChangedSec ||
      st.st_ctim.tv_nsec != m_nChangedNsec) {
    throw CFileException(CFileException::endOfFile, 0, m_strFileName);
  }
}

// Another program may cut the output short while it is written: writing on beyond the cut would
// bring what was cut away back as zeros. Looked at before every write-back and at the end. A file
// this open made holds nothing to cut before its first write.
void CFile::CheckNotCut() const {
  if (m_bNew && m_nSize == 0) return;
  struct stat st;
  if (::fstat(m_fd, &st) != 0) Raise(errno);
  if (static_cast<ULONGLONG>(st.st_size) < m_nSize) throw CFileException(CFileException::endOfFile, 0, m_strFileName);
}

BOOL CFile::Patch(ULONGLONG nPos, size_t nCount, PatchFunction patch, void* pContext) {
  assert(m_fd >= 0 && m_bWrite && "patching needs an output file");
  assert(nPos + nCount <= GetLength() && "a patch changes bytes the file holds");
  // A mapped page without space on the disk is given it when written, and a full disk can then
  // only show as a bus error that says nothing of its cause: such bytes are written instead.
  if (!m_bReadBack) return FALSE;
  if (m_nDirectUnit) return PatchDirect(nPos, nCount, patch, pContext);
  if (nPos + nCount > m_nBacked) return FALSE;
  if (nCount == 0) return TRUE;
  // What is gathered goes first, so that it lies under the patch and is not written over it later.
  FoldCursor();
  FlushWindow();
  if (!m_pMap || nPos < m_nMapBase || nPos + nCount > m_nMapBase + m_nMapLength) {
    if (!MapAround(nPos, nCount)) return FALSE;
  }
  PatchGuard guard;
  guard.pBegin = m_pMap;
  guard.pEnd = m_pMap + m_nMapLength;
  if (sigsetjmp(guard.jump, 0) == 0) {
    t_pGuard = &guard;
    patch(m_pMap + (nPos - m_nMapBase), pContext);
    t_pGuard = nullptr;
    return TRUE;
  }
  Unmap();
  struct stat st;
  if (::fstat(m_fd, &st) != 0) Raise(errno);
  if (static_cast<ULONGLONG>(st.st_size) < nPos + nCount) {
    throw CFileException(CFileException::endOfFile, 0, m_strFileName);  // cut by someone else
  }
  Raise(EIO);
}

bool CFile::MapAround(ULONGLONG nPos, size_t nCount) {
  if (const int nErrno = Unmap(); nErrno != 0) Raise(nErrno);
  CheckNotCut();
  const ULONGLONG nBase = nPos & ~(kMapAlign - 1);
  const ULONGLONG nEnd =
      std::min(RoundUp(std::max(nPos + nCount, nBase + kMapSize), kMapAlign), RoundUp(m_nSize, kPageSize));
  const size_t nLength = static_cast<size_t>(nEnd - nBase);
  // An aligned place for the view, found by asking for more than it needs.
  const size_t nReserved = nLength + kMapAlign;
  void* const pReserved = ::mmap(nullptr, nReserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (pReserved == MAP_FAILED) return false;
  char* const pStart = static_cast<char*>(pReserved);
  char* const pAligned = pStart + ((kMapAlign - reinterpret_cast<std::uintptr_t>(pStart) % kMapAlign) % kMapAlign);
  void* const pMap =
      ::mmap(pAligned, nLength, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, m_fd, static_cast<off_t>(nBase));
  if (pMap == MAP_FAILED) {
    ::munmap(pReserved, nReserved);
    return false;
  }
  if (pAligned > pStart) ::munmap(pStart, static_cast<size_t>(pAligned - pStart));
  char* const pAfter = pAligned + nLength;
  if (pAfter < pStart + nReserved) ::munmap(pAfter, static_cast<size_t>(pStart + nReserved - pAfter));
  if (!m_bTakesBusErrors) TakeBusErrors();
  m_bTakesBusErrors = TRUE;
  m_pMap = pAligned;
  m_nMapBase = nBase;
  m_nMapLength = nLength;
  return true;
}

// 0, or the errno of a write-back that failed while what the view changed was dropped.
int CFile::Unmap() {
  if (!m_pMap) return 0;
  ::munmap(m_pMap, m_nMapLength);
  const int nErrno = m_drop.Written(m_nMapBase, m_nMapBase + m_nMapLength);
  m_pMap = nullptr;
  m_nMapBase = 0;
  m_nMapLength = 0;
  return nErrno;
}

ULONGLONG CFile::SeekElsewhere(LONGLONG lOff, UINT nFrom) {
  assert(m_fd >= 0 && "seek on a closed file");
  FoldCursor();
  LONGLONG nBase = 0;
  if (nFrom == current) nBase = static_cast<LONGLONG>(m_nPos);
  if (nFrom == end) nBase = static_cast<LONGLONG>(GetLength());
  LONGLONG nTarget = 0;
  if (__builtin_add_overflow(nBase, lOff, &nTarget) || nTarget < 0) Raise(EINVAL);
  MoveTo(static_cast<ULONGLONG>(nTarget));
  return static_cast<ULONGLONG>(nTarget);
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  assert(m_fd >= 0 && "read from a closed file");
  if (m_bWrite) Raise(EBADF);
  // A rewind or a jump is where a file that changed meanwhile would show its new content.
  if (m_nPos != m_nReadEnd) CheckInputUnchanged();
  // Reads keep to the length seen at open: a file that ends sooner has changed under us.
  const ULONGLONG nLeft = m_nPos < m_nSize ? m_nSize - m_nPos : 0;
  const size_t nWant = nCount < nLeft ? nCount : static_cast<size_t>(nLeft);
  if (!m_pInputCopy && m_nSize <= kInputCopySize && nWant > 0) LoadInputCopy();
  if (m_pInputCopy) {
    std::memcpy(lpBuf, m_pInputCopy + m_nPos, nWant);
  } else if (!m_nDirectUnit && IsSlowCopy(Address(static_cast<char*>(lpBuf)), m_nPos)) {
    ReadThroughStage(static_cast<char*>(lpBuf), nWant);
  } else {
    ReadAt(static_cast<char*>(lpBuf), nWant, m_nPos);
  }
  m_nPos += nWant;
  m_nReadEnd = m_nPos;
  return static_cast<UINT>(nWant);
}

void CFile::ReadAt(char* p, size_t nCount, ULONGLONG nPos) {
  const ssize_t nGot = ReadFrom(p, nCount, nPos);
  if (nGot < 0) Raise(static_cast<int>(-nGot));
  if (static_cast<size_t>(nGot) < nCount) throw CFileException(CFileException::endOfFile, 0, m_strFileName);
}

// A buffer placed for a slow copy from the position is filled from one placed to match, a piece
// at a time.
void CFile::ReadThroughStage(char* p, size_t nCount) {
  if (!m_pStage) {
    m_pStage = static_cast<char*>(std::aligned_alloc(kPageSize, kStageSize + kPageSize));
    if (!m_pStage) Raise(ENOMEM);
  }
  for (ULONGLONG nPos = m_nPos; nCount > 0;) {
    const size_t nTake = std::min<size_t>(nCount, kStageSize);
    char* const pPlaced = m_pStage + nPos % kPageSize;
    ReadAt(pPlaced, nTake, nPos);
    std::memcpy(p, pPlaced, nTake);
    p += nTake;
    nPos += nTake;
    nCount -= nTake;
  }
}

// A short input that is read round and round is read from the disk once. What changes in it later
// shows at the next rewind, where the file's length and time are compared.
void CFile::LoadInputCopy() {
  std::unique_ptr<char, decltype(&std::free)> copy(
      static_cast<char*>(std::aligned_alloc(kPageSize, RoundUp(m_nSize, kPageSize))), &std::free);
  if (!copy) Raise(ENOMEM);
  const ssize_t nGot = ReadFrom(copy.get(), m_nSize, 0);
  if (nGot < 0) Raise(static_cast<int>(-nGot));
  if (static_cast<ULONGLONG>(nGot) < m_nSize) throw CFileException(CFileException::endOfFile, 0, m_strFileName);
  m_pInputCopy = copy.release();
}

void CFile::WriteGathered(const char* pSrc, size_t nCount) {
  assert(m_fd >= 0 && "write to a closed file");
  if (!m_bWrite) Raise(EBADF);
  FoldCursor();
  FlushRegion();
  ULONGLONG nEnd = 0;
  if (__builtin_add_overflow(m_nPos, nCount, &nEnd) || nEnd > kMaxPosition) Raise(EFBIG);
  // A new file's whole stretch at once, as a set's small file is written, goes without the copy.
  const size_t nOwnWrite = m_bNew && !HasValidBytes() ? kPageSize : kWindowSize;
  if (nCount >= nOwnWrite && (m_nDirectUnit || !IsSlowCopy(m_nPos, Address(pSrc)))) {
    // As large as the window: gathering would only add a copy, unless the system's own copy would
    // be slower. Each piece is looked at first: a cut between two pieces would otherwise be grown
    // back over by the next.
    FlushWindow();
    while (nCount > 0) {
      const size_t nPiece = std::min(nCount, m_nDirectUnit ? kLargestDirect : kLargestWrite);
      CheckNotCut();
      const int nErrno = WriteAt(pSrc, nPiece, m_nPos);
      if (nErrno != 0) Raise(nErrno);
      NoteWritten(m_nPos, nPiece);
      m_nPos += nPiece;
      m_nSize = std::max(m_nSize, m_nPos);
      pSrc += nPiece;
      nCount -= nPiece;
    }
    return;
  }
  while (nCount > 0) {
    if (m_nPos - m_nWindowBase >= kWindowSize) RebaseWindow(m_nPos);  // below the base too: it wraps
    const ULONGLONG nAt = m_nPos - m_nWindowBase;
    const size_t nTake = std::min<ULONGLONG>(nCount, WindowLength() - nAt);
    if (!HasValidBytes()) {
      SetValidBytes(nAt, nAt);
    } else if (nAt > ValidEnd() || nAt + nTake < ValidBegin()) {
      FillWindowAround(nAt);
    }
    CopyShort(m_pWindow + nAt, pSrc, nTake);
    SetValidBytes(std::min(ValidBegin(), nAt), std::max(ValidEnd(), nAt + nTake));
    m_nPos += nTake;
    pSrc += nTake;
    nCount -= nTake;
  }
  m_nCursor = m_nWindowBias + m_nPos;
  m_nLimit = m_nWindowLimit;
}

void CFile::RebaseWindow(ULONGLONG nPos) {
  FlushWindow();
  m_nWindowBase = nPos & ~(kWindowSize - 1);
  m_nWindowBias = Address(m_pWindow) - m_nWindowBase;
  m_nWindowLimit = Address(m_pWindow) + std::min(kWindowSize, kMaxPosition - m_nWindowBase);
}

// Makes the window's valid bytes reach offset nAt, reading what the disk holds around them.
void CFile::FillWindowAround(ULONGLONG nAt) {
  if (!m_bReadBack) {
    FlushWindow();
    SetValidBytes(nAt, nAt);
    return;
  }
  const ULONGLONG nOnDisk = m_nSize > m_nWindowBase ? std::min(WindowLength(), m_nSize - m_nWindowBase) : 0;
  auto readBack = [&](ULONGLONG nFrom, ULONGLONG nTo) {
    if (nTo <= nFrom) return;
    const ssize_t nGot = ReadFrom(m_pWindow + nFrom, nTo - nFrom, m_nWindowBase + nFrom);
    if (nGot < 0) Raise(static_cast<int>(-nGot));
    if (static_cast<ULONGLONG>(nGot) < nTo - nFrom) {
      throw CFileException(CFileException::endOfFile, 0, m_strFileName);  // cut by someone else
    }
  };
  const ULONGLONG nBegin = ValidBegin(), nEnd = ValidEnd();
  const ULONGLONG nBelow = std::min(nBegin, nOnDisk);
  readBack(0, nBelow);
  std::memset(m_pWindow + nBelow, 0, nBegin - nBelow);  // a gap beyond the end reads as zeros
  readBack(nEnd, nOnDisk);
  const ULONGLONG nFilled = std::max(nEnd, nOnDisk);
  if (nAt > nFilled) std::memset(m_pWindow + nFilled, 0, nAt - nFilled);
  SetValidBytes(0, std::max(nFilled, nAt));
}

// Writes the window back and empties it, whether or not that succeeds: 0 or an errno.
int CFile::FlushWindowQuietly() {
  if (!HasValidBytes()) return 0;
  const ULONGLONG nBegin = ValidBegin(), nEnd = ValidEnd();
  ClearWindow();
  const int nErrno = WriteAt(m_pWindow + nBegin, nEnd - nBegin, m_nWindowBase + nBegin);
  if (nErrno != 0) return nErrno;
  NoteWritten(m_nWindowBase + nBegin, nEnd - nBegin);
  m_nSize = std::max(m_nSize, m_nWindowBase + nEnd);
  return 0;
}

void CFile::FlushWindow() {
  if (HasValidBytes()) CheckNotCut();
  const int nErrno = FlushWindowQuietly();
  if (nErrno != 0) Raise(nErrno);
}

ULONGLONG CFile::GetLength() const {
  assert(m_fd >= 0 && "length of a closed file");
  if (!m_bWrite) {
    CheckInputUnchanged();
    return m_nSize;
  }
  if (!HasValidBytes()) return m_nSize;
  return std::max(m_nSize, std::max(m_nValidLast, m_nCursor) - m_nWindowBias);
}

BOOL CFile::SetEndOfFile() {
  assert(m_fd >= 0 && m_bWrite && "sizing needs an output file");
  FoldCursor();
  const ULONGLONG nLength = m_nPos;
  auto failed = [](int nErrno) {
    g_lLastError = nErrno;
    return FALSE;
  };
  // Looked at before the window goes out too: it could grow a cut file back to its length.
  if (HasValidBytes()) CheckNotCut();
  FlushRegion();
  if (const int nErrno = FlushWindowQuietly(); nErrno == kCutAway) {
    Raise(nErrno);
  } else if (nErrno != 0) {
    return failed(nErrno);
  }
  CheckNotCut();
  if (nLength > kMaxPosition) return failed(EFBIG);
  const off_t nTarget = static_cast<off_t>(nLength);
  if (nLength > m_nSize) {
    // Reserving the space now makes a full disk show here rather than halfway through the content.
    int nResult;
    do nResult = ::fallocate(m_fd, 0, 0, nTarget);
    while (nResult != 0 && errno == EINTR);
    if (nResult == 0) {
      m_nSize = nLength;
      m_nBacked = std::max(m_nBacked, nLength);
      return TRUE;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return failed(errno);
  }
  if (m_bNew && nLength == m_nSize) return TRUE;
  int nResult;
  do nResult = ::ftruncate(m_fd, nTarget);
  while (nResult != 0 && errno == EINTR);
  if (nResult != 0) return failed(errno);
  m_nSize = nLength;
  m_nBacked = std::min(m_nBacked, nLength);
  return TRUE;
}

BOOL CFile::Reserve(ULONGLONG nLength) {
  assert(m_fd >= 0 && m_bWrite && "reserving needs an output file");
  if (nLength > FileSizeLimit()) {
    g_lLastError = EFBIG;
    return FALSE;
  }
  if (nLength == 0) return TRUE;
  int nResult;
  do nResult = ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(nLength));
  while (nResult != 0 && errno == EINTR);
  if (nResult == 0) {
    m_nBacked = std::max(m_nBacked, nLength);
    return TRUE;
  }
  if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
    g_lLastError = errno;
    return FALSE;
  }
  // Nothing set aside: a length the file system cannot hold would otherwise show only when the
  // writes reach it. A seek beyond its largest file is refused, and moves nothing that is used.
  if (::lseek(m_fd, static_cast<off_t>(nLength), SEEK_SET) < 0) {
    g_lLastError = errno == EINVAL ? EFBIG : errno;
    return FALSE;
  }
  return TRUE;
}

void CFile::CheckNoHoleBelow(ULONGLONG nEnd) const {
  assert(m_fd >= 0 && m_bWrite && "holes of an output file");
  if (nEnd == 0) return;
  const off_t nHole = ::lseek(m_fd, 0, SEEK_HOLE);
  if (nHole < 0) {
    if (errno == EINVAL) return;  // no SEEK_HOLE here
    // ENXIO: the file is empty now.
    if (errno != ENXIO) Raise(errno);
  }
  if (nHole < 0 || static_cast<ULONGLONG>(nHole) < nEnd)
    throw CFileException(CFileException::endOfFile, 0, m_strFileName);
}

void CFile::CheckNoHoleIn(ULONGLONG nBegin, ULONGLONG nEnd) const {
  assert(m_fd >= 0 && m_bWrite && "holes of an output file");
  if (nBegin >= nEnd) return;
  const off_t nHole = ::lseek(m_fd, static_cast<off_t>(nBegin), SEEK_HOLE);
  if (nHole < 0) {
    if (errno == EINVAL) return;  // no SEEK_HOLE here
    // ENXIO: the file ends before nBegin now.
    if (errno != ENXIO) Raise(errno);
  }
  if (nHole < 0 || static_cast<ULONGLONG>(nHole) < nEnd)
    throw CFileException(CFileException::endOfFile, 0, m_strFileName);
}

BOOL CFile::PunchHole(ULONGLONG nPos, ULONGLONG nCount) {
  assert(m_fd >= 0 && m_bWrite && "holes of an output file");
  FoldCursor();
  FlushRegion();
  if (const int nErrno = FlushWindowQuietly(); nErrno != 0) {
    if (nErrno == kCutAway) Raise(nErrno);
    g_lLastError = nErrno;
    return FALSE;
  }
  int nResult;
  do
    nResult = ::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(nPos),
                          static_cast<off_t>(nCount));
  while (nResult != 0 && errno == EINTR);
  if (nResult != 0) {
    g_lLastError = errno == ENOSYS ? EOPNOTSUPP : errno;
    return FALSE;
  }
  return TRUE;
}

std::optional<ULONGLONG> CFile::NextData(ULONGLONG nFrom) const {
  assert(m_fd >= 0 && "holes of a closed file");
  const off_t nData = ::lseek(m_fd, static_cast<off_t>(nFrom), SEEK_DATA);
  if (nData >= 0) return static_cast<ULONGLONG>(nData);
  if (errno == ENXIO) {
    struct stat st;
    if (::fstat(m_fd, &st) != 0) Raise(errno);
    return static_cast<ULONGLONG>(st.st_size);
  }
  if (errno == EINVAL) return std::nullopt;
  Raise(errno);
}

void CFile::Flush() {
  assert(m_fd >= 0 && "flush of a closed file");
  if (!m_bWrite) return;
  FoldCursor();
  FlushRegion();
  FlushWindow();
  int nResult;
  do nResult = ::fdatasync(m_fd);
  while (nResult != 0 && errno == EINTR);
  if (nResult != 0) Raise(errno);
  // A file just created is only found again after a crash once its folder is on the disk too.
  if (const int nErrno = SyncFolderOf(m_beneath.Given() ? m_strFileName : FullNameOf(m_fd, m_strFileName), m_beneath);
      nErrno != 0)
    Raise(nErrno);
}

void CFile::Release() {
  Unmap();
  if (m_bTakesBusErrors) ReleaseBusErrors();
  m_bTakesBusErrors = FALSE;
  m_drop.Abandon();
  GiveBackWindow(m_pWindow);
  std::free(m_pInputCopy);
  std::free(m_pStage);
  std::free(m_pBounce);
  m_region.reset();
  m_pWindow = m_pInputCopy = m_pStage = m_pBounce = nullptr;
  m_nRegionBase = m_nRegionLength = 0;
  m_bRegionDirty = FALSE;
  m_nDirectUnit = m_nDirectMemory = 0;
  m_nCursor = m_nLimit = 0;
  ClearWindow();
  m_nWindowBase = m_nWindowBias = m_nWindowLimit = 0;
  m_fd = -1;
  m_bWrite = m_bReadBack = m_bNew = FALSE;
  m_nPos = m_nReadEnd = 0;
  m_nSize = 0;
  m_nBacked = 0;
}

void CFile::Close() {
  if (m_fd < 0) return;
  FoldCursor();
  if (!m_bWrite) {
    // Read once and never rewound, an input that changed meanwhile is seen only here.
    try {
      CheckInputUnchanged();
    } catch (const CFileException&) {
      Abort();
      throw;
    }
  }
  const int nRegionErrno = m_bWrite ? FlushRegionQuietly() : 0;
  const int nFlushErrno = m_bWrite ? FlushWindowQuietly() : 0;
  const int nUnmapErrno = Unmap();
  // What was written but not yet dropped is waited for here: the run's time is the disk's.
  const int nDropErrno = m_drop.End();
  const int nCloseErrno = CloseChecked(m_fd);
  Release();
  for (const int nErrno : {nRegionErrno, nFlushErrno, nUnmapErrno, nDropErrno, nCloseErrno}) {
    if (nErrno != 0) Raise(nErrno);
  }
}

void CFile::Abort() {
  if (m_fd < 0) return;
  FoldCursor();
  if (m_bWrite) {
    // What the callers wrote still reaches the file when it can.
    FlushRegionQuietly();
    FlushWindowQuietly();
  }
  m_drop.Abandon();
  ::close(m_fd);
  Release();
}

BOOL CFile::GetStatus(CFileStatus& rStatus) const {
  assert(m_fd >= 0 && "status of a closed file");
  struct stat st;
  if (::fstat(m_fd, &st) != 0) return FALSE;
  FillStatus(st, rStatus);
  rStatus.m_strFullName = m_bNew || m_beneath.Given() ? m_strFileName : FullNameOf(m_fd, m_strFileName);
  return TRUE;
}

BOOL CFile::GetStatus(LPCTSTR lpszFileName, CFileStatus& rStatus) {
  struct stat st;
  if (!lpszFileName || ::stat(lpszFileName, &st) != 0) return FALSE;
  FillStatus(st, rStatus);
  struct stat link;
  rStatus.m_bLink = ::lstat(lpszFileName, &link) == 0 && S_ISLNK(link.st_mode);
  return TRUE;
}

LONG GetLastError() { return g_lLastError; }

BOOL DeleteFileA(LPCTSTR lpszFileName) {
  if (lpszFileName && ::unlink(lpszFileName) == 0) return TRUE;
  g_lLastError = lpszFileName ? errno : EINVAL;
  return FALSE;
}
