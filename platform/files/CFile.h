#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/files/CBeneath.h"
#include "platform/files/CDropBehind.h"
#include "platform/files/CFileException.h"
#include "platform/files/CFileStatus.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/CopyShort.h"
#include "platform/runtime/PageAlignedBuffer.h"
#include "platform/runtime/WinTypes.h"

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
    // Creates the file under a name nothing has yet (O_EXCL: a name taken by anything, a link too,
    // fails with EEXIST), in a folder the run has made its own: nobody else writes to the file, so
    // it is neither locked nor looked at for cuts, its length is set only where its writes did not
    // give it, and its status names it as it was opened.
    modeCreateNew = 0x2000,
    // Direct transfers between the disk and the program's memory, bypassing the page cache; a
    // file system that cannot (tmpfs on many kernels, FUSE) refuses the open with directIoRefused
    // before anything is emptied or created.
    osNoBuffer = 0x10000,
    // Through the page cache, but not kept there: see CDropBehind.
    osDropCache = 0x20000,
  };
  enum Attribute : BYTE { directory = 0x10 };
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

  CFile();
  CFile(LPCTSTR lpszFileName, UINT nOpenFlags);  // raises on failure
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  ~CFile();  // aborts a file still open

  // beneath given: the name is reached from its folder's descriptor without following a link at
  // any level, an input is opened only when it is a plain file, and the folder's descriptor stays
  // open while the file is.
  BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr, CBeneath beneath = {});

  ULONGLONG Seek(LONGLONG lOff, UINT nFrom) {
    if (nFrom != begin || lOff < 0) [[unlikely]]
      return SeekElsewhere(lOff, nFrom);
    MoveTo(static_cast<ULONGLONG>(lOff));
    return static_cast<ULONGLONG>(lOff);
  }
  void SeekToBegin() { Seek(0, begin); }
  UINT Read(void* lpBuf, UINT nCount);
  void Write(const void* lpBuf, UINT nCount) {
    if (nCount <= m_nLimit - m_nCursor) [[likely]] {
      CopyShort(reinterpret_cast<char*>(m_nCursor), lpBuf, nCount);
      m_nCursor += nCount;
      return;
    }
    WriteGathered(static_cast<const char*>(lpBuf), nCount);
  }
  ULONGLONG GetLength() const;

  // Makes the current position the end of the file. FALSE on failure, the reason in GetLastError;
  // an output that another program has cut short meanwhile raises a CFileException.
  BOOL SetEndOfFile();
  // Sets disk space aside for the first nLength bytes without changing the length, so that a full
  // disk shows now. TRUE also where the file system cannot set space aside (nothing then is);
  // FALSE on failure (no space, a length beyond the process's limit or beyond the largest file the
  // file system holds, even where it cannot set space aside), the reason in GetLastError.
  BOOL Reserve(ULONGLONG nLength);
  // For an output whose every byte up to nEnd this open wrote: raises a CFileException, as a cut
  // does, where those bytes hold a hole. Another program's cut that lands while a write is in
  // flight is grown back over by the writes after it, and leaves only that hole to tell. Nothing
  // is seen where the file system cannot tell holes from data.
  void CheckNoHoleBelow(ULONGLONG nEnd) const;
  // The same for the bytes [nBegin, nEnd), of an output whose other bytes may be holes.
  void CheckNoHoleIn(ULONGLONG nBegin, ULONGLONG nEnd) const;
  // Frees the space of [nPos, nPos + nCount), which then reads as zeros, without changing the
  // length. FALSE on failure (a file system that holds no holes: EOPNOTSUPP), the reason in
  // GetLastError. What is gathered is written first, so that none of it lands in the hole later.
  BOOL PunchHole(ULONGLONG nPos, ULONGLONG nCount);
  // The first position at or after nFrom that holds data (SEEK_DATA), or the length where none
  // does; nothing where the file system tells no holes from data. Raises on other failures.
  std::optional<ULONGLONG> NextData(ULONGLONG nFrom) const;

  // Hands the output's bytes [nPos, nPos + nCount), which the file must already hold, to
  // patch(p, pContext) to be changed in place, p pointing at byte nPos: a mapped view of the file,
  // so that many small changes cost no system call each. A file that another program has cut
  // short, or bytes the system cannot give, raise a CFileException instead; patch is then left at
  // the access that failed, so it must neither throw nor hold anything that needs cleaning up
  // (no object with a destructor). An output opened osNoBuffer, whose view would read it back
  // through the cache, is read back directly a region at a time instead, and patched there.
  // FALSE, with nothing done, where the output cannot be mapped (one that may be written but not
  // read), where some of the bytes have no space on the disk yet (neither reserved nor written),
  // or where a direct output's bytes do not fit one region: the caller then writes its pieces
  // instead.
  using PatchFunction = void (*)(char* p, void* pContext);
  BOOL Patch(ULONGLONG nPos, size_t nCount, PatchFunction patch, void* pContext);

  // Writes what is gathered and waits until the data, the length and the file's name are on the
  // disk.
  void Flush();
  // An input that changed while it was open (its length or its times) raises here too.
  void Close();
  void Abort();

  // The open file's own status, with its full name (a new file's: the name it was made under).
  BOOL GetStatus(CFileStatus& rStatus) const;
  // The status of what the name leads to, through links.
  static BOOL GetStatus(LPCTSTR lpszFileName, CFileStatus& rStatus);

 private:
  static constexpr ULONGLONG kWindowSize = ULONGLONG{1} << 18;
  static constexpr ULONGLONG kInputCopySize = ULONGLONG{1} << 20;
  static constexpr size_t kStageSize = size_t{1} << 18;
  // Returned like an errno: another program cut the output short.
  static constexpr int kCutAway = 0x10000;

  // Addresses as numbers, so that a position outside the window may be compared without forming
  // a pointer outside the buffer. The cursor is 0 when it is not set, and 0 is below any address.
  static std::uintptr_t Address(const char* p) { return reinterpret_cast<std::uintptr_t>(p); }

  // The cursor, when set, is the position; folding it back brings the window's end up to it.
  void FoldCursor() {
    if (!m_nCursor) return;
    if (m_nCursor > m_nValidLast) m_nValidLast = m_nCursor;
    m_nPos = m_nCursor - m_nWindowBias;
    m_nCursor = m_nLimit = 0;
  }
  // A position inside the window's bytes takes the cursor; anywhere else waits for a write.
  void MoveTo(ULONGLONG nPos) {
    if (m_nCursor > m_nValidLast) m_nValidLast = m_nCursor;
    const std::uintptr_t nAt = m_nWindowBias + nPos;
    if (nAt >= m_nValidFirst && nAt <= m_nValidLast) [[likely]] {
      m_nCursor = nAt;
      m_nLimit = m_nWindowLimit;
      return;
    }
    m_nCursor = m_nLimit = 0;
    m_nPos = nPos;
  }

  ULONGLONG SeekElsewhere(LONGLONG lOff, UINT nFrom);
  int WriteAt(const char* p, size_t nCount, ULONGLONG nPos);
  int WriteThroughCache(const char* p, size_t nCount, ULONGLONG nPos);
  ssize_t ReadFrom(char* p, size_t nCount, ULONGLONG nPos);
  ssize_t ReadDirect(char* p, size_t nCount, ULONGLONG nPos);
  int SetDirect(bool bDirect) const;
  void WriteGathered(const char* pSrc, size_t nCount);
  void RebaseWindow(ULONGLONG nPos);
  void FillWindowAround(ULONGLONG nAt);
  void FlushWindow();
  int FlushWindowQuietly();
  bool HasValidBytes() const { return m_nValidFirst <= m_nValidLast; }
  ULONGLONG ValidBegin() const { return m_nValidFirst - Address(m_pWindow); }  // offsets in the window
  ULONGLONG ValidEnd() const { return m_nValidLast - Address(m_pWindow); }
  void SetValidBytes(ULONGLONG nBegin, ULONGLONG nEnd) {
    m_nValidFirst = Address(m_pWindow) + nBegin;
    m_nValidLast = Address(m_pWindow) + nEnd;
  }
  ULONGLONG WindowLength() const { return m_nWindowLimit - Address(m_pWindow); }
  void ClearWindow() {
    m_nValidFirst = UINTPTR_MAX;
    m_nValidLast = 0;
  }
  // Bytes [nPos, nPos + nCount) written: they have their space now.
  void NoteWritten(ULONGLONG nPos, ULONGLONG nCount) {
    if (nPos <= m_nBacked) m_nBacked = std::max(m_nBacked, nPos + nCount);
  }
  void CheckInputUnchanged() const;
  void CheckNotCut() const;
  int CutBelow(ULONGLONG nEnd) const;
  int FlushRegionQuietly();
  void FlushRegion();
  BOOL PatchDirect(ULONGLONG nPos, size_t nCount, PatchFunction patch, void* pContext);
  bool MapAround(ULONGLONG nPos, size_t nCount);
  char* RegionBytes() const { return reinterpret_cast<char*>(m_region.get()); }
  int Unmap();
  void LoadInputCopy();
  void ReadAt(char* p, size_t nCount, ULONGLONG nPos);
  void ReadThroughStage(char* p, size_t nCount);
  [[noreturn]] void Raise(int nErrno) const;
  void Release();

  // Kept apart: the two stored together would make a wide store that the next narrow load of one
  // of them cannot take its value from without waiting.
  std::uintptr_t m_nCursor = 0;  // the position, inside the valid bytes or just after them
  CString m_strFileName;
  CBeneath m_beneath;
  int m_fd = -1;
  BOOL m_bWrite = FALSE;
  BOOL m_bReadBack = FALSE;      // the output could be opened for reading too
  BOOL m_bNew = FALSE;           // made by this open with modeCreateNew
  ULONGLONG m_nPos = 0;          // the position, unless the cursor holds it
  ULONGLONG m_nSize = 0;         // output: the length on disk; input: the length seen at open
  ULONGLONG m_nBacked = 0;       // output: bytes from the start that have their space on the disk
  ULONGLONG m_nReadEnd = 0;      // input: where the last read ended; a read elsewhere checks the file
  char* m_pInputCopy = nullptr;  // input: all of a short one, read at the first read
  char* m_pStage = nullptr;      // input: reads into buffers placed unlike the file's bytes
  LONGLONG m_nModifiedSec = 0;   // input: when its content and its status last changed, as seen
  LONGLONG m_nModifiedNsec = 0;  // at open
  LONGLONG m_nChangedSec = 0;
  LONGLONG m_nChangedNsec = 0;

  // The output's mapped view, while one is kept for Patch: file bytes [m_nMapBase, + m_nMapLength).
  char* m_pMap = nullptr;
  ULONGLONG m_nMapBase = 0;
  size_t m_nMapLength = 0;
  BOOL m_bTakesBusErrors = FALSE;  // from its first view to its close

  // The output's window: file bytes [m_nWindowBase, + kWindowSize), aligned to its size, at
  // addresses m_nWindowBias + position. The bytes from m_nValidFirst to m_nValidLast (addresses;
  // first > last when there are none) are the file's, written by the callers or read back around
  // their writes, and are all written back.
  char* m_pWindow = nullptr;
  ULONGLONG m_nWindowBase = 0;
  std::uintptr_t m_nWindowBias = 0;   // wraps: only sums with positions in the window are addresses
  std::uintptr_t m_nWindowLimit = 0;  // end of the window, or of the largest position before it
  std::uintptr_t m_nValidFirst = UINTPTR_MAX;
  std::uintptr_t m_nValidLast = 0;
  std::uintptr_t m_nLimit = 0;  // how far the cursor may run: 0 when it is not set

  // osNoBuffer: transfers start and end at multiples of m_nDirectUnit, from memory aligned to
  // m_nDirectMemory; bytes elsewhere pass through m_pBounce. 0 for a file through the cache.
  size_t m_nDirectUnit = 0;
  size_t m_nDirectMemory = 0;
  char* m_pBounce = nullptr;
  // The region read back for patches: file bytes [m_nRegionBase, + m_nRegionLength).
  PageAlignedBuffer m_region;
  ULONGLONG m_nRegionBase = 0;
  ULONGLONG m_nRegionLength = 0;
  BOOL m_bRegionDirty = FALSE;
  // osDropCache, and an osNoBuffer output's pieces that do not fill a block and go through the cache.
  CDropBehind m_drop;
};

// The error number of the last failed call that reports through it (SetEndOfFile, DeleteFileA).
LONG GetLastError();

// Removes a file by its name; folders are never removed. The result is the callers' to ignore.
BOOL DeleteFileA(LPCTSTR lpszFileName);
