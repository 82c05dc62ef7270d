#include "platform/folders/CFolderBelow.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/files/CFileException.h"

namespace {

CFileId IdOf(const struct stat& st) { return {static_cast<ULONGLONG>(st.st_dev), static_cast<ULONGLONG>(st.st_ino)}; }

// A descriptor closed on the way out.
struct CHeld {
  explicit CHeld(int fd) : fd(fd) {}
  ~CHeld() {
    if (fd >= 0) ::close(fd);
  }
  CHeld(const CHeld&) = delete;
  CHeld& operator=(const CHeld&) = delete;
  int fd;
};

struct CloseDir {
  void operator()(DIR* p) const { ::closedir(p); }
};

void ListBelow(int fd, const CString& strPath, const CString& strPrefix,
               const std::function<void(const CString&, BOOL)>& fn) {
  const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
  if (!dir) {
    const int nErrno = errno;
    ::close(fd);
    CFileException::ThrowOsError(nErrno, strPath.c_str());
  }
  for (;;) {
    errno = 0;
    const dirent* pEntry = ::readdir(dir.get());
    if (!pEntry) {
      if (errno != 0) CFileException::ThrowOsError(errno, strPath.c_str());
      return;
    }
    const char* pszName = pEntry->d_name;
    if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0) continue;
    unsigned char nType = pEntry->d_type;
    if (nType == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(dir.get()), pszName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        CFileException::ThrowOsError(errno, (strPath + "/" + pszName).c_str());
      }
      nType = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (nType != DT_DIR) {
      fn(strPrefix + pszName, nType == DT_REG);
      continue;
    }
    const int fdBelow = ::openat(::dirfd(dir.get()), pszName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fdBelow < 0) {
      // Made a link since it was listed: not a folder to descend into.
      if (errno == ELOOP || errno == ENOTDIR) {
        fn(strPrefix + pszName, FALSE);
        continue;
      }
      CFileException::ThrowOsError(errno, (strPath + "/" + pszName).c_str());
    }
    ListBelow(fdBelow, strPath + "/" + pszName, strPrefix + pszName + "/", fn);
  }
}

}  // namespace

CFolderBelow::~CFolderBelow() {
  if (m_fd >= 0) ::close(m_fd);
}

void CFolderBelow::Open(const CString& strPath) {
  const int fd = ::open(strPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int nErrno = errno;
    if (fd >= 0) ::close(fd);
    CFileException::ThrowOsError(nErrno, strPath.c_str());
  }
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  m_strPath = strPath;
  m_id = IdOf(st);
}

BOOL CFolderBelow::MakeFolder(const CString& strRelative, CFileId* pMade) const {
  const CString strPath = PathOf(strRelative);
  const CBeneath beneath = Beneath();
  size_t nLeaf = 0;
  const CHeld parent(beneath.OpenParent(strPath, nLeaf));
  const auto raise = [&](int nErrno) {
    const CString strLink = nErrno == ELOOP ? beneath.LinkOnTheWay(strPath) : CString();
    CFileException::ThrowOsError(nErrno, (strLink.empty() ? strPath : strLink).c_str());
  };
  if (parent.fd < 0) raise(errno);
  const char* const pszLeaf = strPath.c_str() + nLeaf;
  const bool bMade = ::mkdirat(parent.fd, pszLeaf, 0777) == 0;
  if (!bMade && errno != EEXIST) raise(errno);
  struct stat st;
  if (::fstatat(parent.fd, pszLeaf, &st, AT_SYMLINK_NOFOLLOW) != 0) raise(errno);
  if (S_ISLNK(st.st_mode)) raise(ELOOP);
  if (!S_ISDIR(st.st_mode)) raise(ENOTDIR);
  if (bMade && pMade) *pMade = IdOf(st);
  return bMade;
}

BOOL CFolderBelow::Find(const CString& strRelative, CFileId* pFound) const {
  const CString strPath = PathOf(strRelative);
  const CHeld fd(Beneath().Open(strPath, O_PATH | O_NOFOLLOW));
  struct stat st;
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0) return FALSE;
  if (pFound) *pFound = IdOf(st);
  return TRUE;
}

BOOL CFolderBelow::RemoveFileIfSame(const CString& strRelative, const CFileId& file) const {
  return Beneath().RemoveIfSame(PathOf(strRelative), file.nDevice, file.nInode);
}

BOOL CFolderBelow::RemoveFolderIfSame(const CString& strRelative, const CFileId& folder) const {
  const CString strPath = PathOf(strRelative);
  size_t nLeaf = 0;
  const CHeld parent(Beneath().OpenParent(strPath, nLeaf));
  if (parent.fd < 0) return FALSE;
  struct stat st;
  const char* const pszLeaf = strPath.c_str() + nLeaf;
  if (::fstatat(parent.fd, pszLeaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || !(IdOf(st) == folder)) {
    return FALSE;
  }
  return ::unlinkat(parent.fd, pszLeaf, AT_REMOVEDIR) == 0;
}

void CFolderBelow::Rename(const CString& strFrom, const CString& strTo) const {
  const CString strFromPath = PathOf(strFrom);
  const CString strToPath = PathOf(strTo);
  size_t nFromLeaf = 0, nToLeaf = 0;
  const CHeld from(Beneath().OpenParent(strFromPath, nFromLeaf));
  if (from.fd < 0) CFileException::ThrowOsError(errno, strFromPath.c_str());
  const CHeld to(Beneath().OpenParent(strToPath, nToLeaf));
  if (to.fd < 0) CFileException::ThrowOsError(errno, strToPath.c_str());
  if (::renameat(from.fd, strFromPath.c_str() + nFromLeaf, to.fd, strToPath.c_str() + nToLeaf) != 0) {
    CFileException::ThrowOsError(errno, strToPath.c_str());
  }
}

void CFolderBelow::Sync(const CString& strRelative) const {
  const CString strPath = strRelative.empty() ? m_strPath : PathOf(strRelative);
  const CHeld fd(strRelative.empty() ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0)
                                     : Beneath().Open(strPath, O_RDONLY | O_DIRECTORY));
  if (fd.fd < 0) CFileException::ThrowOsError(errno, strPath.c_str());
  int nResult;
  do nResult = ::fsync(fd.fd);
  while (nResult != 0 && errno == EINTR);
  if (nResult != 0 && errno != EINVAL) CFileException::ThrowOsError(errno, strPath.c_str());
}

void CFolderBelow::ListFiles(const std::function<void(const CString&, BOOL)>& fn) const {
  // A descriptor of its own, read from its start.
  const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) CFileException::ThrowOsError(errno, m_strPath.c_str());
  ListBelow(fd, m_strPath, "", fn);
}
