// Preloaded into korvane-cli by the tests: looks at every read, write, pread and pwrite of a page
// or more on a regular file (of a read, what the file holds there) and notes whether the buffer
// lies at the same place within its page as the file offset does in its own, and whether the
// copy's destination lies 1 to 63 bytes past its source within a page (slow on some processors).
// At exit it writes to KORVANE_PLACEMENT_LOG one line:
//   checked N mismatched M slow S
// and then the first mismatch and the first slow one: "CALL of BYTES at OFFSET from a buffer at
// PAGE-OFFSET".
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kPage = 4096 };

static long g_nChecked;
static long g_nMismatched;
static long g_nSlow;
static char g_szFirst[160];
static char g_szFirstSlow[160];

typedef ssize_t (*ReadFn)(int, void*, size_t);
typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*PreadFn)(int, void*, size_t, off_t);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

// A read copies only what the file holds from nPos on.
static void Check(const char* pszCall, int fd, uintptr_t nAddress, size_t n, off_t nPos, int bRead) {
  struct stat st;
  if (n < kPage || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || nPos < 0) return;
  if (bRead && (nPos >= st.st_size || (size_t)(st.st_size - nPos) < kPage)) return;
  __atomic_add_fetch(&g_nChecked, 1, __ATOMIC_RELAXED);
  const unsigned long nBuffer = nAddress % kPage;
  const unsigned long nFile = (unsigned long)(nPos % kPage);
  if (nBuffer == nFile) return;
  char szCall[160];
  snprintf(szCall, sizeof szCall, "%s of %zu at %lld from a buffer at %lu", pszCall, n, (long long)nPos, nBuffer);
  if (__atomic_add_fetch(&g_nMismatched, 1, __ATOMIC_RELAXED) == 1) memcpy(g_szFirst, szCall, sizeof szCall);
  const unsigned long nDistance = (bRead ? kPage + nBuffer - nFile : kPage + nFile - nBuffer) % kPage;
  if (nDistance >= 64) return;
  if (__atomic_add_fetch(&g_nSlow, 1, __ATOMIC_RELAXED) == 1) memcpy(g_szFirstSlow, szCall, sizeof szCall);
}

ssize_t read(int fd, void* p, size_t n) {
  Check("read", fd, (uintptr_t)p, n, lseek(fd, 0, SEEK_CUR), 1);
  return REAL("read", ReadFn)(fd, p, n);
}

ssize_t write(int fd, const void* p, size_t n) {
  Check("write", fd, (uintptr_t)p, n, lseek(fd, 0, SEEK_CUR), 0);
  return REAL("write", WriteFn)(fd, p, n);
}

ssize_t pread(int fd, void* p, size_t n, off_t nPos) {
  Check("pread", fd, (uintptr_t)p, n, nPos, 1);
  return REAL("pread", PreadFn)(fd, p, n, nPos);
}
ssize_t pread64(int fd, void* p, size_t n, off_t nPos) {
  Check("pread", fd, (uintptr_t)p, n, nPos, 1);
  return REAL("pread64", PreadFn)(fd, p, n, nPos);
}

ssize_t pwrite(int fd, const void* p, size_t n, off_t nPos) {
  Check("pwrite", fd, (uintptr_t)p, n, nPos, 0);
  return REAL("pwrite", PwriteFn)(fd, p, n, nPos);
}
ssize_t pwrite64(int fd, const void* p, size_t n, off_t nPos) {
  Check("pwrite", fd, (uintptr_t)p, n, nPos, 0);
  return REAL("pwrite64", PwriteFn)(fd, p, n, nPos);
}

__attribute__((destructor)) static void Report(void) {
  const char* pszLog = getenv("KORVANE_PLACEMENT_LOG");
  if (!pszLog) return;
  FILE* f = fopen(pszLog, "w");
  if (!f) return;
  fprintf(f, "checked %ld mismatched %ld slow %ld\nfirst mismatched: %s\nfirst slow: %s\n", g_nChecked, g_nMismatched,
          g_nSlow, g_szFirst, g_szFirstSlow);
  fclose(f);
}
