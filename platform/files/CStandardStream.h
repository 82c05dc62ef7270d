#pragma once

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// Standard input or output as the one stream of a run: no seeking, transfers of large pieces,
// retried when a signal interrupts them. Failures raise CFileException naming the stream; a
// reader that has gone raises one with EPIPE, provided SIGPIPE is ignored.
class CStandardStream {
 public:
  enum Which { input, output };

  // A pipe is widened as far as the system lets it, so that each transfer moves more.
  explicit CStandardStream(Which which);
  CStandardStream(const CStandardStream&) = delete;
  CStandardStream& operator=(const CStandardStream&) = delete;

  // Up to nCount bytes; fewer only where the stream ends, 0 once it has ended.
  UINT Read(void* lpBuf, UINT nCount);
  // All nCount bytes.
  void Write(const void* lpBuf, UINT nCount);
  // nCount bytes that are all ch. A pipe is lent the pages of a block of ch that is written once
  // and kept, unchanged, until the process ends, since the pipe holds them until they are read,
  // which may be long after this returns; it is given a copy where the system refuses the loan.
  void WriteRepeated(BYTE ch, UINT nCount);
  // TRUE while the stream is a pipe whose loans the system has not refused.
  BOOL LendsPages() const { return m_bLendPages; }
  // As much of the nCount bytes as the pipe takes at once, lent their pages, which from then on
  // must keep their bytes while the process lives, unmapped perhaps but never written or reused
  // (MakeLendableBuffer): the pipe holds them until they are read. 0 where the stream cannot be
  // lent pages (LendsPages is then FALSE): the caller writes the bytes instead.
  UINT Lend(const void* lpBuf, UINT nCount);

  static BOOL IsTerminal(Which which);
  // How reports name the stream.
  static LPCTSTR NameOf(Which which);

 private:
  int m_fd;
  CString m_strName;
  BOOL m_bLendPages;
};
