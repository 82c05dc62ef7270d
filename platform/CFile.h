#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/CFileException.h"
#include "platform/CFileStatus.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"

// A file of the program, Windows-shaped, over POSIX. Open reports failure through the given
// exception record; every other operation raises CFileException; Abort never raises.
//
// Writes are gathered in a window of the output that is written back in large aligned pieces, so
// that neither a 10-byte write nor a seek costs a system call. A failure of a gathered write is
// raised by the write, seek or sizing that writes the window back, or at the latest by Close.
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

  ULONGLONG Seek(LONGLONG lOff, UINT nFrom) {
    if (nFrom != begin || lOff < 0 || !m_pWindow) return SeekElsewhere(lOff, nFrom);
    MoveTo(static_cast<ULONGLONG>(lOff));
    return static_cast<ULONGLONG>(lOff);
  }
  void SeekToBegin() { Seek(0, begin); }
  UINT Read(void* lpBuf, UINT nCount);
  void Write(const void* lpBuf, UINT nCount) {
    if (nCount <= static_cast<size_t>(m_pLimit - m_pCursor)) {
      CopyBytes(m_pCursor, static_cast<const char*>(lpBuf), nCount);
      m_pCursor += nCount;
      return;
    }
    WriteGathered(static_cast<const char*>(lpBuf), nCount);
  }
  ULONGLONG GetLength() const;

  // Makes the current position the end of the file. FALSE on failure, the reason in GetLastError.
  BOOL SetEndOfFile();

  void Close();
  void Abort();

  static BOOL GetStatus(LPCTSTR lpszFileName, CFileStatus& rStatus);

  const CString& GetFilePath() const { return m_strFileName; }

 private:
  static constexpr ULONGLONG kWindowSize = ULONGLONG{1} << 20;

  // Short copies inline: a call to memcpy would cost more than the rest of a 10-byte write.
  // Two fixed-size copies that may overlap cover [pSrc, pSrc + n) without reading beyond it.
  static void CopyBytes(char* pDst, const char* pSrc, size_t n) {
    if (n > 16) {
      std::memcpy(pDst, pSrc, n);
      return;
    }
    if (n >= 8) {
      CopyOverlapping<std::uint64_t>(pDst, pSrc, n);
    } else if (n >= 4) {
      CopyOverlapping<std::uint32_t>(pDst, pSrc, n);
    } else if (n >= 2) {
      CopyOverlapping<std::uint16_t>(pDst, pSrc, n);
    } else if (n == 1) {
      *pDst = *pSrc;
    }
  }
  template <typename Word>
  static void CopyOverlapping(char* pDst, const char* pSrc, size_t n) {
    Word head, tail;
    std::memcpy(&head, pSrc, sizeof(Word));
    std::memcpy(&tail, pSrc + n - sizeof(Word), sizeof(Word));
    std::memcpy(pDst, &head, sizeof(Word));
    std::memcpy(pDst + n - sizeof(Word), &tail, sizeof(Word));
  }

  // The cursor, when set, is the position; folding it back brings the window's marks up to it.
  void FoldCursor() {
    if (!m_pCursor) return;
    const ULONGLONG nAt = static_cast<ULONGLONG>(m_pCursor - m_pWindow);
    if (nAt > m_nValidEnd) m_nValidEnd = nAt;
    if (nAt > m_nDirtyEnd) m_nDirtyEnd = nAt;
    m_nPos = m_nWindowBase + nAt;
    m_pCursor = m_pLimit = nullptr;
  }
  // A position inside the window's known bytes takes the cursor; anywhere else waits for a write.
  void MoveTo(ULONGLONG nPos) {
    FoldCursor();
    const ULONGLONG nAt = nPos - m_nWindowBase;
    if (nAt >= m_nValidBegin && nAt <= m_nValidEnd) {
      m_pCursor = m_pWindow + nAt;
      m_pLimit = m_pWindowLimit;
      if (nAt < m_nDirtyBegin) m_nDirtyBegin = nAt;
      return;
    }
    m_nPos = nPos;
  }

  ULONGLONG SeekElsewhere(LONGLONG lOff, UINT nFrom);
  void WriteGathered(const char* pSrc, size_t nCount);
  void RebaseWindow(ULONGLONG nPos);
  void FillWindowAround(ULONGLONG nAt);
  void FlushWindow();
  int FlushWindowQuietly();
  void ClearWindow();
  void CheckInputUnchanged() const;
  [[noreturn]] void Raise(int nErrno) const;
  void Release();

  CString m_strFileName;
  int m_fd = -1;
  BOOL m_bWrite = FALSE;
  BOOL m_bReadBack = FALSE;  // the output could be opened for reading too
  ULONGLONG m_nPos = 0;      // the position, unless the cursor holds it
  ULONGLONG m_nSize = 0;     // output: the length on disk; input: the length seen at open
  LONGLONG m_nModifiedSec = 0;  // input: when it was last changed, as seen at open
  LONGLONG m_nModifiedNsec = 0;

  // The output's window: file bytes [m_nWindowBase, + kWindowSize), aligned to its size. Offsets
  // below are from the base: [m_nValidBegin, m_nValidEnd) holds the file's current bytes, of which
  // [m_nDirtyBegin, m_nDirtyEnd) may differ from the disk. Empty ranges have begin > end.
  char* m_pWindow = nullptr;
  char* m_pWindowLimit = nullptr;  // end of the window, or of the largest position before it
  ULONGLONG m_nWindowBase = 0;
  ULONGLONG m_nValidBegin = kWindowSize + 1;
  ULONGLONG m_nValidEnd = 0;
  ULONGLONG m_nDirtyBegin = kWindowSize + 1;
  ULONGLONG m_nDirtyEnd = 0;
  char* m_pCursor = nullptr;  // the position, inside the valid bytes or just after them
  char* m_pLimit = nullptr;   // how far the cursor may run: null when it is not set
};

// The error number of the last failed call that reports through it (SetEndOfFile, DeleteFileA).
LONG GetLastError();

// Removes a file by its name; folders are never removed. The result is the callers' to ignore.
BOOL DeleteFileA(LPCTSTR lpszFileName);
