#pragma once

#include <functional>
#include <vector>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// Reads the metadata of every folder below a root, links never followed, nothing written.
class CFolderWalk {
 public:
  struct Entry {
    enum Kind { File, Folder, Link, Other };
    CString strName;
    Kind kind = Other;
    ULONGLONG nSize = 0;
    ULONGLONG nAllocated = 0;  // bytes the file system holds for it
    ULONGLONG nLinks = 1;      // names of the same file
  };
  // One folder and its entries (a folder's own entries, not what lies below its subfolders).
  struct Folder {
    CString strPath;  // relative to the root, "" for the root itself, '/' between the names
    int nDepth = 0;   // 0 for the root
    std::vector<Entry> entries;
  };
  // Each folder is given to fn once, from one of the walk's jobs (nJob, 0 to nJobs - 1), so that
  // a caller can keep what it counts per job without a lock. onUnreadable hears, one at a time,
  // the path (relative) and the error number of what could not be read: the walk goes on.
  using FolderFunction = std::function<void(int nJob, const Folder& folder)>;
  using UnreadableFunction = std::function<void(const CString& strPath, int nError)>;

  // Whether strPath, or the folder it would be made in, lies at or below strRoot, both with their
  // links resolved; FALSE when either cannot be resolved.
  static BOOL IsWithin(const CString& strRoot, const CString& strPath);

  // FALSE with strError when the root itself cannot be opened as a folder (a link there is not
  // followed either).
  static BOOL Walk(const CString& strRoot, int nJobs, const FolderFunction& fn, const UnreadableFunction& onUnreadable,
                   CString& strError);
};
