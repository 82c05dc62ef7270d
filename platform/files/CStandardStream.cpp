#include "platform/files/CStandardStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/CFileException.h"
#include "platform/files/LargestWrite.h"

namespace {

// The largest pipe an unprivileged process may ask for by default.
constexpr int kPipeSize = 1 << 20;

int DescriptorOf(CStandardStream::Which which) {
  return which == CStandardStream::input ? STDIN_FILENO : STDOUT_FILENO;
}

}  // namespace

CStandardStream::CStandardStream(Which which) : m_fd(DescriptorOf(which)), m_strName(NameOf(which)) {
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

BOOL CStandardStream::IsTerminal(Which which) { return ::isatty(DescriptorOf(which)) ? TRUE : FALSE; }

LPCTSTR CStandardStream::NameOf(Which which) { return which == input ? "(standard input)" : "(standard output)"; }
