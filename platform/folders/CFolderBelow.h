#pragma once

#include <functional>

#include "platform/files/CBeneath.h"
#include "platform/files/CFileId.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// A folder held open by its descriptor, and the names below it, each reached from there without
// following a link at any level (CBeneath): a set's folder, which others can reach while the set
// is made. Names are relative to the folder. Failures raise CFileException naming the path (for
// a link met on the way, the link, with ELOOP), except where a function says it is quiet.
class CFolderBelow {
 public:
  CFolderBelow() = default;
  CFolderBelow(const CFolderBelow&) = delete;
  CFolderBelow& operator=(const CFolderBelow&) = delete;
  ~CFolderBelow();

  // The folder strPath names, its own name followed as given.
  void Open(const CString& strPath);
  BOOL IsOpen() const { return m_fd >= 0; }
  CFileId Id() const { return m_id; }
  CString PathOf(const CString& strRelative) const { return m_strPath + "/" + strRelative; }
  // For the full paths PathOf gives.
  CBeneath Beneath() const { return {m_fd, m_strPath.size() + 1}; }

  // Makes the folder, whose parent is there; FALSE when a folder was there already. A link or
  // anything else there is not a folder of ours and raises, naming it. pMade: the new folder.
  BOOL MakeFolder(const CString& strRelative, CFileId* pMade = nullptr) const;
  // What is there now, not followed; FALSE (quietly) when nothing is, or it cannot be reached.
  BOOL Find(const CString& strRelative, CFileId* pFound = nullptr) const;
  // Removes the plain file, or the empty folder, only while it is the one given; quiet.
  BOOL RemoveFileIfSame(const CString& strRelative, const CFileId& file) const;
  BOOL RemoveFolderIfSame(const CString& strRelative, const CFileId& folder) const;
  // Gives a name another, replacing what had it.
  void Rename(const CString& strFrom, const CString& strTo) const;
  // Waits until the entries of the folder below (the folder itself for "") are on the disk.
  void Sync(const CString& strRelative) const;
  // Every entry below that is not itself a folder, relative ("a/b"), in no particular order;
  // bRegular tells a plain file. Links are neither followed nor descended into.
  void ListFiles(const std::function<void(const CString& strRelative, BOOL bRegular)>& fn) const;

 private:
  CString m_strPath;
  int m_fd = -1;
  CFileId m_id;
};
