#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

// What of a file the page cache holds, seen from outside the program under test.
namespace page_cache {

constexpr size_t kPage = 4096;

// One entry per page of the file: true where the cache holds it. Empty when it cannot be told.
inline std::vector<bool> Resident(const std::string& strPath) {
  std::vector<bool> resident;
  const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return resident;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const size_t nLength = static_cast<size_t>(st.st_size);
    void* const p = ::mmap(nullptr, nLength, PROT_READ, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) {
      std::vector<unsigned char> pages((nLength + kPage - 1) / kPage);
      if (::mincore(p, nLength, pages.data()) == 0) {
        for (const unsigned char page : pages) resident.push_back(page & 1);
      }
      ::munmap(p, nLength);
    }
  }
  ::close(fd);
  return resident;
}

inline size_t ResidentCount(const std::string& strPath) {
  size_t n = 0;
  for (const bool b : Resident(strPath)) n += b;
  return n;
}

// Written to the disk and dropped from the cache, so that a test starts from a file nobody cached.
inline bool Uncache(const std::string& strPath) {
  const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}

// Reads [nFrom, nTo) through the cache, as another program would.
inline bool Touch(const std::string& strPath, size_t nFrom, size_t nTo) {
  const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);  // exactly these pages, no read-ahead
  std::vector<char> buffer(nTo - nFrom);
  const bool ok =
      ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(nFrom)) == static_cast<ssize_t>(buffer.size());
  ::close(fd);
  return ok;
}

// Whether the file system of the folder takes O_DIRECT: this varies between kernels (tmpfs).
inline bool TakesDirectIo(const std::string& strFolder) {
  const std::string strProbe = strFolder + "/direct-probe";
  const int fd = ::open(strProbe.c_str(), O_RDWR | O_CREAT | O_DIRECT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  ::unlink(strProbe.c_str());
  return fd >= 0;
}

}  // namespace page_cache
