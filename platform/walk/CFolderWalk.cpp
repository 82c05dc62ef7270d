#include "platform/walk/CFolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
constexpr size_t kEntryBuffer = 1 << 16;

// A folder's descriptor, open while it or a subfolder still to be opened from it needs it.
class CFolderHandle {
 public:
  explicit CFolderHandle(int fd) : m_fd(fd) {}
  CFolderHandle(const CFolderHandle&) = delete;
  CFolderHandle& operator=(const CFolderHandle&) = delete;
  ~CFolderHandle() { ::close(m_fd); }
  int Fd() const { return m_fd; }

 private:
  int m_fd;
};

struct Task {
  std::shared_ptr<CFolderHandle> parent;  // none for the root, already open
  CString strName;
  CString strPath;
  int nDepth = 0;
};

CString Joined(const CString& strPath, const char* pszName) {
  return strPath.empty() ? CString(pszName) : strPath + "/" + pszName;
}

// The walk's shared stack of folders to read; the deepest first, so that few descriptors are open.
class CWalk {
 public:
  CWalk(const CFolderWalk::FolderFunction& fn, const CFolderWalk::UnreadableFunction& onUnreadable)
      : m_fn(fn), m_onUnreadable(onUnreadable) {}

  void Run(std::shared_ptr<CFolderHandle> root, int nJobs) {
    m_rootHandle = std::move(root);
    m_stack.push_back(Task{nullptr, {}, {}, 0});
    if (nJobs <= 1) {
      Work(0);
      return;
    }
    std::vector<std::thread> threads;
    for (int nJob = 0; nJob < nJobs; ++nJob) threads.emplace_back([this, nJob] { Work(nJob); });
    for (std::thread& thread : threads) thread.join();
  }

 private:
  void Work(int nJob) {
    std::vector<char> buffer(kEntryBuffer);
    CFolderWalk::Folder folder;
    std::vector<Task> found;
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_stack.empty() || m_nBusy == 0; });
        if (m_stack.empty()) {
          m_ready.notify_all();
          return;
        }
        task = std::move(m_stack.back());
        m_stack.pop_back();
        ++m_nBusy;
      }
      found.clear();
      Read(nJob, task, buffer, folder, found);
      {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (Task& sub : found) m_stack.push_back(std::move(sub));
        --m_nBusy;
      }
      if (!found.empty() || m_nBusy == 0) m_ready.notify_all();
    }
  }

  void Unreadable(const CString& strPath, int nError) {
    const std::lock_guard<std::mutex> lock(m_reportMutex);
    m_onUnreadable(strPath, nError);
  }

  void Read(int nJob, const Task& task, std::vector<char>& buffer, CFolderWalk::Folder& folder,
            std::vector<Task>& found) {
    std::shared_ptr<CFolderHandle> handle = m_rootHandle;
    if (task.parent) {
      const int fd = ::openat(task.parent->Fd(), task.strName.c_str(), kFolderFlags);
      if (fd < 0) {
        Unreadable(task.strPath, errno);
        return;
      }
      handle = std::make_shared<CFolderHandle>(fd);
    }
    folder.strPath = task.strPath;
    folder.nDepth = task.nDepth;
    folder.entries.clear();
    const int fd = handle->Fd();
    for (;;) {
      const ssize_t nGot = ::getdents64(fd, buffer.data(), buffer.size());
      if (nGot < 0) {
        if (errno == EINTR) continue;
        Unreadable(task.strPath, errno);
        break;
      }
      if (nGot == 0) break;
      for (ssize_t nAt = 0; nAt < nGot;) {
        const auto* pEntry = reinterpret_cast<const dirent64*>(buffer.data() + nAt);
        nAt += pEntry->d_reclen;
        const char* pszName = pEntry->d_name;
        if (pszName[0] == '.' && (pszName[1] == '\0' || (pszName[1] == '.' && pszName[2] == '\0'))) continue;
        CFolderWalk::Entry entry;
        entry.strName = pszName;
        // A folder's or a link's kind is all that is kept of it: no status needed.
        if (pEntry->d_type == DT_DIR || pEntry->d_type == DT_LNK) {
          entry.kind = pEntry->d_type == DT_DIR ? CFolderWalk::Entry::Folder : CFolderWalk::Entry::Link;
        } else {
          struct stat st;
          if (::fstatat(fd, pszName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            Unreadable(Joined(task.strPath, pszName), errno);
            continue;
          }
          entry.kind = S_ISREG(st.st_mode)   ? CFolderWalk::Entry::File
                       : S_ISDIR(st.st_mode) ? CFolderWalk::Entry::Folder
                       : S_ISLNK(st.st_mode) ? CFolderWalk::Entry::Link
                                             : CFolderWalk::Entry::Other;
          entry.nSize = static_cast<ULONGLONG>(st.st_size);
          entry.nAllocated = static_cast<ULONGLONG>(st.st_blocks) * 512;
          entry.nLinks = static_cast<ULONGLONG>(st.st_nlink);
        }
        if (entry.kind == CFolderWalk::Entry::Folder) {
          found.push_back(Task{handle, pszName, Joined(task.strPath, pszName), task.nDepth + 1});
        }
        folder.entries.push_back(std::move(entry));
      }
    }
    m_fn(nJob, folder);
  }

  const CFolderWalk::FolderFunction& m_fn;
  const CFolderWalk::UnreadableFunction& m_onUnreadable;
  std::shared_ptr<CFolderHandle> m_rootHandle;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::vector<Task> m_stack;
  int m_nBusy = 0;
  std::mutex m_reportMutex;
};

}  // namespace

BOOL CFolderWalk::Walk(const CString& strRoot, int nJobs, const FolderFunction& fn,
                       const UnreadableFunction& onUnreadable, CString& strError) {
  const int fd = ::open(strRoot.c_str(), kFolderFlags);
  if (fd < 0) {
    int nError = errno;
    // O_DIRECTORY answers before O_NOFOLLOW does.
    struct stat st;
    if (nError == ENOTDIR && ::lstat(strRoot.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) nError = ELOOP;
    strError = strRoot + ": " +
               (nError == ELOOP     ? CString("a link, which a scan does not follow; name the folder it leads to")
                : nError == ENOTDIR ? CString("not a folder")
                                    : CString(std::strerror(nError)));
    return FALSE;
  }
  CWalk walk(fn, onUnreadable);
  walk.Run(std::make_shared<CFolderHandle>(fd), nJobs);
  return TRUE;
}

namespace {

bool Resolved(const CString& strPath, CString& strResolved) {
  char szResolved[PATH_MAX];
  if (!::realpath(strPath.c_str(), szResolved)) return false;
  strResolved = szResolved;
  return true;
}

}  // namespace

BOOL CFolderWalk::IsWithin(const CString& strRoot, const CString& strPath) {
  CString strResolvedRoot;
  CString strResolved;
  if (!Resolved(strRoot, strResolvedRoot)) return FALSE;
  if (!Resolved(strPath, strResolved)) {
    // Not there yet: where it would be made.
    const size_t nSlash = strPath.rfind('/');
    const CString strFolder = nSlash == CString::npos ? CString(".")
                              : nSlash == 0           ? CString("/")
                                                      : strPath.substr(0, nSlash);
    if (!Resolved(strFolder, strResolved)) return FALSE;
  }
  if (strResolvedRoot == "/") return TRUE;
  return strResolved == strResolvedRoot || strResolved.starts_with(strResolvedRoot + "/");
}
