#include "platform/folders/CFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/files/CFileException.h"

namespace {

[[noreturn]] void Raise(LPCTSTR lpszPath) { CFileException::ThrowOsError(errno, lpszPath); }

struct CloseDir {
  void operator()(DIR* p) const { ::closedir(p); }
};

// Calls fn with each entry but "." and ".." until it returns false; whether it saw them all.
bool EachEntry(const char* pszPath, const std::function<bool(const dirent&)>& fn) {
  const std::unique_ptr<DIR, CloseDir> dir(::opendir(pszPath));
  if (!dir) Raise(pszPath);
  for (;;) {
    errno = 0;
    const dirent* pEntry = ::readdir(dir.get());
    if (!pEntry) {
      if (errno != 0) Raise(pszPath);
      return true;
    }
    if (std::strcmp(pEntry->d_name, ".") == 0 || std::strcmp(pEntry->d_name, "..") == 0) continue;
    if (!fn(*pEntry)) return false;
  }
}

void ListBelow(const CString& strPath, const CString& strPrefix, const std::function<void(const CString&, BOOL)>& fn) {
  EachEntry(strPath.c_str(), [&](const dirent& entry) {
    const char* pszName = entry.d_name;
    const CString strFull = strPath + "/" + pszName;
    unsigned char nType = entry.d_type;
    if (nType == DT_UNKNOWN) {
      struct stat st;
      if (::lstat(strFull.c_str(), &st) != 0) Raise(strFull.c_str());
      nType = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (nType == DT_DIR) {
      ListBelow(strFull, strPrefix + pszName + "/", fn);
    } else {
      fn(strPrefix + pszName, nType == DT_REG);
    }
    return true;
  });
}

}  // namespace

CFolder::State CFolder::Examine(LPCTSTR lpszPath) {
  struct stat st;
  if (::stat(lpszPath, &st) != 0) {
    if (errno == ENOENT) return Missing;
    Raise(lpszPath);
  }
  if (!S_ISDIR(st.st_mode)) return NotFolder;
  return EachEntry(lpszPath, [](const dirent&) { return false; }) ? Empty : NotEmpty;
}

BOOL CFolder::Create(LPCTSTR lpszPath, CFileId* pMade) {
  if (::mkdir(lpszPath, 0777) == 0) {
    struct stat st;
    if (pMade && ::lstat(lpszPath, &st) == 0)
      *pMade = {static_cast<ULONGLONG>(st.st_dev), static_cast<ULONGLONG>(st.st_ino)};
    return TRUE;
  }
  if (errno != EEXIST) Raise(lpszPath);
  struct stat st;
  if (::stat(lpszPath, &st) == 0 && S_ISDIR(st.st_mode)) return FALSE;
  errno = EEXIST;
  Raise(lpszPath);
}

BOOL CFolder::RemoveQuietly(LPCTSTR lpszPath) { return ::rmdir(lpszPath) == 0; }

BOOL CFolder::RemoveIfSame(LPCTSTR lpszPath, const CFileId& made) {
  const CString strPath = lpszPath;
  const size_t nSlash = strPath.rfind('/');
  const CString strParent = nSlash == CString::npos ? "." : nSlash == 0 ? "/" : strPath.substr(0, nSlash);
  const CString strLeaf = nSlash == CString::npos ? strPath : strPath.substr(nSlash + 1);
  const int fd = ::open(strParent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FALSE;
  struct stat st;
  const bool bSame = ::fstatat(fd, strLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
                     static_cast<ULONGLONG>(st.st_dev) == made.nDevice &&
                     static_cast<ULONGLONG>(st.st_ino) == made.nInode;
  const bool bRemoved = bSame && ::unlinkat(fd, strLeaf.c_str(), AT_REMOVEDIR) == 0;
  ::close(fd);
  return bRemoved;
}

BOOL CFolder::DeleteFileQuietly(LPCTSTR lpszPath) {
  struct stat st;
  if (::lstat(lpszPath, &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
  return ::unlink(lpszPath) == 0;
}

void CFolder::Rename(LPCTSTR lpszFrom, LPCTSTR lpszTo) {
  if (::rename(lpszFrom, lpszTo) != 0) Raise(lpszTo);
}

void CFolder::Sync(LPCTSTR lpszPath) {
  const int fd = ::open(lpszPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Raise(lpszPath);
  int nResult;
  do nResult = ::fsync(fd);
  while (nResult != 0 && errno == EINTR);
  const int nErrno = nResult == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  if (nErrno != 0) CFileException::ThrowOsError(nErrno, lpszPath);
}

void CFolder::ListFiles(LPCTSTR lpszPath, const std::function<void(const CString&, BOOL)>& fn) {
  ListBelow(lpszPath, "", fn);
}

void CFolder::ListNames(LPCTSTR lpszPath, const std::function<void(const CString&)>& fn) {
  EachEntry(lpszPath, [&](const dirent& entry) {
    fn(entry.d_name);
    return true;
  });
}

ULONGLONG CFolder::MostEntries(LPCTSTR lpszPath) {
  struct statvfs st;
  if (::statvfs(lpszPath, &st) != 0) return 0;
  return st.f_files;
}
