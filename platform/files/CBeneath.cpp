#include "platform/files/CBeneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<bool> g_bNoOpenat2{false};

int OpenAtRetrying(int nAt, const char* pszName, int nFlags, mode_t nMode) {
  for (;;) {
    const int fd = ::openat(nAt, pszName, nFlags, nMode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// One component at a time, for kernels without openat2: every folder on the way opened O_NOFOLLOW.
int OpenByComponents(int nFolder, const char* pszRelative, int nFlags, mode_t nMode) {
  if (*pszRelative == '/') {
    errno = EXDEV;
    return -1;
  }
  int nAt = nFolder;
  const auto release = [&] {
    if (nAt != nFolder) ::close(nAt);
  };
  const char* p = pszRelative;
  for (const char* pSlash; (pSlash = std::strchr(p, '/')) != nullptr; p = pSlash + 1) {
    const CString strPart(p, pSlash);
    if (strPart.empty() || strPart == ".") continue;
    int fd = -1;
    if (strPart == "..") {
      errno = EXDEV;
    } else {
      fd = OpenAtRetrying(nAt, strPart.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
      struct stat st;
      if (fd < 0 && errno == ENOTDIR && ::fstatat(nAt, strPart.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        errno = ELOOP;
      }
    }
    if (fd < 0) {
      const int nErrno = errno;
      release();
      errno = nErrno;
      return -1;
    }
    release();
    nAt = fd;
  }
  int fd = -1;
  if (std::strcmp(p, "..") == 0) {
    errno = EXDEV;
  } else {
    // O_PATH with O_NOFOLLOW would open a link itself.
    fd = OpenAtRetrying(nAt, *p ? p : ".", (nFlags & ~O_NOFOLLOW) | O_NOFOLLOW | O_CLOEXEC, nMode);
    struct stat st;
    if (fd >= 0 && (nFlags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
      ::close(fd);
      fd = -1;
      errno = ELOOP;
    }
  }
  const int nErrno = errno;
  release();
  errno = nErrno;
  return fd;
}

int OpenBeneath(int nFolder, const char* pszRelative, int nFlags, mode_t nMode) {
  nFlags |= O_CLOEXEC;
  if (!g_bNoOpenat2.load(std::memory_order_relaxed)) {
    struct open_how how = {};
    how.flags = static_cast<unsigned>(nFlags);
    how.mode = (nFlags & (O_CREAT | O_TMPFILE)) ? nMode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    for (;;) {
      const long fd = ::syscall(SYS_openat2, nFolder, *pszRelative ? pszRelative : ".", &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EINTR) continue;
      if (errno != ENOSYS) return -1;
      break;
    }
    g_bNoOpenat2.store(true, std::memory_order_relaxed);
  }
  return OpenByComponents(nFolder, pszRelative, nFlags, nMode);
}

}  // namespace

int CBeneath::Open(const CString& strPath, int nFlags, mode_t nMode) const {
  return OpenBeneath(nFolder, Relative(strPath), nFlags, nMode);
}

int CBeneath::OpenRegular(const CString& strPath, int nFlags) const {
  const int fdPath = Open(strPath, O_PATH);
  if (fdPath < 0) return -1;
  struct stat st;
  int fd = -1;
  if (::fstat(fdPath, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else {
      // The very file looked at, opened again through the process's own view of its descriptors.
      char szOwn[40];
      std::snprintf(szOwn, sizeof szOwn, "/proc/self/fd/%d", fdPath);
      fd = OpenAtRetrying(AT_FDCWD, szOwn, nFlags | O_CLOEXEC, 0);
      if (fd < 0 && errno == ENOENT) {
        // No /proc: the name again, held to what was looked at.
        fd = Open(strPath, nFlags);
        struct stat again;
        if (fd >= 0 && (::fstat(fd, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino)) {
          ::close(fd);
          fd = -1;
          errno = EINVAL;
        }
      }
    }
  }
  const int nErrno = errno;
  ::close(fdPath);
  errno = nErrno;
  return fd;
}

int CBeneath::OpenParent(const CString& strPath, size_t& nLeaf) const {
  const size_t nSlash = strPath.rfind('/');
  if (nSlash == CString::npos || nSlash < nSkip) {
    nLeaf = nSkip;
    return ::fcntl(nFolder, F_DUPFD_CLOEXEC, 0);
  }
  nLeaf = nSlash + 1;
  return OpenBeneath(nFolder, strPath.substr(nSkip, nSlash - nSkip).c_str(), O_PATH | O_DIRECTORY, 0);
}

bool CBeneath::RemoveIfSame(const CString& strPath, unsigned long long nDevice, unsigned long long nInode) const {
  size_t nLeaf = 0;
  const int nAt = OpenParent(strPath, nLeaf);
  if (nAt < 0) return false;
  struct stat st;
  const char* const pszLeaf = strPath.c_str() + nLeaf;
  const bool bSame = ::fstatat(nAt, pszLeaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                     st.st_dev == nDevice && st.st_ino == nInode;
  const bool bRemoved = bSame && ::unlinkat(nAt, pszLeaf, 0) == 0;
  ::close(nAt);
  return bRemoved;
}

CString CBeneath::LinkOnTheWay(const CString& strPath) const {
  for (size_t nEnd = nSkip; nEnd <= strPath.size(); ++nEnd) {
    if (nEnd < strPath.size() && strPath[nEnd] != '/') continue;
    struct stat st;
    const CString strUpTo = strPath.substr(nSkip, nEnd - nSkip);
    const int fd = OpenBeneath(nFolder, strUpTo.c_str(), O_PATH | O_NOFOLLOW, 0);
    if (fd >= 0) {
      const bool bLink = ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
      ::close(fd);
      if (bLink) return strPath.substr(0, nEnd);
      continue;
    }
    if (errno == ELOOP) return strPath.substr(0, nEnd);
    return {};
  }
  return {};
}
