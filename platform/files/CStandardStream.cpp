#include "platform/files/CStandardStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/files/CFileException.h"
#include "platform/files/LargestWrite.h"
#include "platform/runtime/PageAlignedBuffer.h"

namespace {

// The largest pipe an unprivileged process may ask for by default.
constexpr int kPipeSize = 1 << 20;

int DescriptorOf(CStandardStream::Which which) {
  return which == CStandardStream::input ? STDIN_FILENO : STDOUT_FILENO;
}

BOOL IsPipe(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) ? TRUE : FALSE;
}

// As much as a widened pipe holds: one loan can fill it.
constexpr UINT kLentBlock = kPipeSize;

// The block of ch, made on first use and never changed or freed: a pipe may still hold its pages
// after the process has moved on, or ended.
const BYTE* LentBlockOf(BYTE ch) {
  static std::mutex lock;
  static std::array<BYTE*, 256> blocks{};
  const std::lock_guard<std::mutex> guard(lock);
  BYTE*& pBlock = blocks[ch];
  if (!pBlock) {
    BYTE* const p = static_cast<BYTE*>(std::aligned_alloc(kBufferPageSize, kLentBlock));
    if (!p) throw std::bad_alloc();
    std::memset(p, ch, kLentBlock);
    pBlock = p;
  }
  return pBlock;
}

// The system cannot lend this stream pages (not a pipe after all, a kernel without the call, or
// a sandbox that forbids it): the bytes go by copy instead.
bool LoanRefused(int nError) { return nError == EINVAL || nError == ENOSYS || nError == EBADF || nError == EPERM; }

}  // namespace

CStandardStream::CStandardStream(Which which)
    : m_fd(DescriptorOf(which)), m_strName(NameOf(which)), m_bLendPages(which == output && IsPipe(m_fd)) {
  // Fails on anything but a pipe, and beyond the system's limit: the stream then stays as it is.
  ::fcntl(m_fd, F_SETPIPE_SZ, kPipeSize);
}

UINT CStandardStream::Read(void* lpBuf, UINT nCount) {
  char* const p = static_cast<char*>(lpBuf);
  UINT nDone = 0;
  while (nDone < nCount) {
    const ssize_t nGot = ::read(m_fd, p + nDone, nCount - nDone);
    if (nGot < 0) {
      if (errno == EINTR) continue;
      CFileException::ThrowOsError(errno, m_strName.c_str());
    }
    if (nGot == 0) break;
    nDone += static_cast<UINT>(nGot);
  }
  return nDone;
}

void CStandardStream::Write(const void* lpBuf, UINT nCount) {
  const char* p = static_cast<const char*>(lpBuf);
  while (nCount > 0) {
    const ssize_t nDone = ::write(m_fd, p, std::min<std::size_t>(nCount, kLargestWrite));
    if (nDone < 0) {
      if (errno == EINTR) continue;
      CFileException::ThrowOsError(errno, m_strName.c_str());
    }
    if (nDone == 0) CFileException::ThrowOsError(ENOSPC, m_strName.c_str());  // no progress: full
    p += nDone;
    nCount -= static_cast<UINT>(nDone);
  }
}

UINT CStandardStream::Lend(const void* lpBuf, UINT nCount) {
  if (!m_bLendPages) return 0;
  // A loan would otherwise wait for room where a write to a non-blocking pipe fails at once.
  const int nStatus = ::fcntl(m_fd, F_GETFL);
  const unsigned int nFlags = nStatus >= 0 && (nStatus & O_NONBLOCK) ? SPLICE_F_NONBLOCK : 0;
  iovec piece = {const_cast<void*>(lpBuf), nCount};
  for (;;) {
    const ssize_t nDone = ::vmsplice(m_fd, &piece, 1, nFlags);
    if (nDone > 0) return static_cast<UINT>(nDone);
    if (nDone == 0) CFileException::ThrowOsError(ENOSPC, m_strName.c_str());
    if (errno == EINTR) continue;
    if (LoanRefused(errno)) {
      m_bLendPages = FALSE;
      return 0;
    }
    CFileException::ThrowOsError(errno, m_strName.c_str());
  }
}

void CStandardStream::WriteRepeated(BYTE ch, UINT nCount) {
  const BYTE* const pBlock = LentBlockOf(ch);
  while (nCount > 0) {
    // Each loan starts at the block's first page, after a short one too (every byte is ch): the
    // pipe is then lent whole pages but for the stream's last.
    const UINT nPiece = std::min(nCount, kLentBlock);
    UINT nDone = Lend(pBlock, nPiece);
    if (nDone == 0) {
      Write(pBlock, nPiece);
      nDone = nPiece;
    }
    nCount -= nDone;
  }
}

BOOL CStandardStream::IsTerminal(Which which) { return ::isatty(DescriptorOf(which)) ? TRUE : FALSE; }

LPCTSTR CStandardStream::NameOf(Which which) { return which == input ? "(standard input)" : "(standard output)"; }
