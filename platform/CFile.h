#pragma once

#include "platform/CFileException.h"
#include "platform/CFileStatus.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"

// A file of the program, Windows-shaped, over POSIX. Open reports failure through the given
// exception record; every other operation raises CFileException; Abort never raises.
class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    shareDenyWrite = 0x0020,
    modeCreate = 0x1000,
  };
  enum Attribute : BYTE { directory = 0x10 };
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

  CFile();
  CFile(LPCTSTR lpszFileName, UINT nOpenFlags);  // raises on failure
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  ~CFile();  // aborts a file still open

  BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);

  ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
  void SeekToBegin() { Seek(0, begin); }
  UINT Read(void* lpBuf, UINT nCount);
  void Write(const void* lpBuf, UINT nCount);
  ULONGLONG GetLength() const;

  // Makes the current position the end of the file. FALSE on failure, the reason in GetLastError.
  BOOL SetEndOfFile();

  void Close();
  void Abort();

  static BOOL GetStatus(LPCTSTR lpszFileName, CFileStatus& rStatus);

  const CString& GetFilePath() const { return m_strFileName; }

 private:
  [[noreturn]] void Raise(int nErrno) const;
  void Reset();
  void CheckInputUnchanged() const;

  CString m_strFileName;
  int m_fd = -1;
  BOOL m_bWrite = FALSE;
  ULONGLONG m_nPos = 0;   // the logical position; Seek moves only this
  ULONGLONG m_nSize = 0;  // output: the length made so far; input: the length seen at open
  LONGLONG m_nModifiedSec = 0;  // input: when it was last changed, as seen at open
  LONGLONG m_nModifiedNsec = 0;
};

// The error number of the last failed call that reports through it (SetEndOfFile, DeleteFileA).
LONG GetLastError();

// Removes a file by its name; folders are never removed. The result is the callers' to ignore.
BOOL DeleteFileA(LPCTSTR lpszFileName);
