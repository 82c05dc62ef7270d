#pragma once

#include <functional>

#include "platform/files/CFileId.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// Folders over POSIX: what a run that makes many files needs of them. Failures raise
// CFileException naming the folder, except where a function says it is quiet.
class CFolder {
 public:
  enum State { Missing, Empty, NotEmpty, NotFolder };

  // What the name is now; links are followed.
  static State Examine(LPCTSTR lpszPath);
  // Makes the folder; FALSE when it was there already. pMade: the new folder.
  static BOOL Create(LPCTSTR lpszPath, CFileId* pMade = nullptr);
  // Removes an empty folder; FALSE (quietly) when it cannot, as when something is still in it.
  static BOOL RemoveQuietly(LPCTSTR lpszPath);
  // The same, only while the name is still the folder made (not a link to it); quiet.
  static BOOL RemoveIfSame(LPCTSTR lpszPath, const CFileId& made);
  // Removes the name when it is a plain file, not a link or anything else; quiet.
  static BOOL DeleteFileQuietly(LPCTSTR lpszPath);
  // Gives a file of the folder another name in the same file system, replacing what had it.
  static void Rename(LPCTSTR lpszFrom, LPCTSTR lpszTo);
  // Waits until the folder's entries are on the disk.
  static void Sync(LPCTSTR lpszPath);
  // Every entry below the folder that is not itself a folder, as a path relative to it ("a/b"),
  // in no particular order; bRegular tells a plain file. Links are not followed.
  static void ListFiles(LPCTSTR lpszPath, const std::function<void(const CString& strRelative, BOOL bRegular)>& fn);
  // How many files and folders the file system that holds the folder can have (its inodes); 0
  // when it does not say, as some do not.
  static ULONGLONG MostEntries(LPCTSTR lpszPath);
  // The names in the folder itself, of any kind, in no particular order.
  static void ListNames(LPCTSTR lpszPath, const std::function<void(const CString& strName)>& fn);
};
