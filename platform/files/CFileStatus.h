#pragma once

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// What CFile::GetStatus tells of a name.
struct CFileStatus {
  LONGLONG m_size = 0;      // length in bytes
  BYTE m_attribute = 0;     // CFile::directory for a folder
  BOOL m_bRegular = FALSE;  // a plain file: neither folder, device, FIFO nor socket
  ULONGLONG m_nDevice = 0;  // with m_nInode: the same pair means the same file
  ULONGLONG m_nInode = 0;
  BOOL m_bLink = FALSE;   // the name itself is a symbolic link (its target's status is given)
  CString m_strFullName;  // open files only: the file's own path, through every link; empty if none
};
