// Preloaded into korvane-cli by the tests: makes one call on one file fail, come out short or be
// interrupted, so that every way a system call can go wrong is seen from outside the program.
//
//   KORVANE_FAULT_FILE     the file whose calls are counted (an absolute path without links), or
//                          - for standard output, whatever it is
//   KORVANE_FAULT_CALL     pwrite, pread, fallocate, ftruncate, fdatasync, close, sync_file_range
//                          or vmsplice
//   KORVANE_FAULT_NTH      which call of that kind on that file goes wrong, from 1
//   KORVANE_FAULT_WITH     EIO, ENOSPC, EINVAL, EINTR, short (half the bytes; pwrite, pread and
//                          vmsplice), or cut
//                          (pwrite: right after the call the file is cut to half its length, as
//                          another program might between two writes)
//   KORVANE_FAULT_NO_FALLOCATE   set: the file system of that file cannot reserve (EOPNOTSUPP)
//   KORVANE_FAULT_SLOW_FALLOCATE_MS   each fallocate on that file takes at least this long
//   KORVANE_FAULT_NO_MMAP  set: that file cannot be mapped (ENODEV), as on some file systems
//   KORVANE_FAULT_NO_DIRECT  set: that file's file system refuses O_DIRECT (EINVAL), both at open
//                          and when fcntl sets it, as tmpfs does on many kernels
//   KORVANE_FAULT_NO_LARGE_PAGES  set: memory cannot be asked for in large pages (madvise
//                          MADV_HUGEPAGE fails with EINVAL), as on a kernel without them
//   KORVANE_FAULT_NO_THREADS  set: no thread can be started (pthread_create fails with EAGAIN),
//                          as when the process's limit is reached
//   KORVANE_FAULT_NO_OPENAT2  set: the kernel has no openat2 (ENOSYS), as before Linux 5.6
//
// And one name planted in the program's way, as another program might at that moment:
//
//   KORVANE_PLANT_CALL     create (an open that may create a file), mkdir or rename
//   KORVANE_PLANT_NTH      at which call of that kind, from 1, just before it is made
//   KORVANE_PLANT_AT       the name planted (an absolute path)
//   KORVANE_PLANT_WHAT     link:TARGET (a symbolic link to TARGET), fifo, move:FROM (FROM renamed
//                          over the name), swap:TARGET (the name moved to NAME.away and a link to
//                          TARGET put in its place), or signal:N (signal N sent to the program;
//                          the name is not used)
//
// A call that goes wrong, or a name planted, says so on standard error ("fault-shim: ..."), so that
// a test knows whether its N was reached.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

// The system call itself, without the C library's syscall(), which this file takes over.
#if defined(__x86_64__)
static long RawSyscall(long n, long a, long b, long c, long d, long e, long f) {
  long nResult;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  register long r9 __asm__("r9") = f;
  __asm__ volatile("syscall"
                   : "=a"(nResult)
                   : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  if (nResult < 0 && nResult > -4096) {
    errno = (int)-nResult;
    return -1;
  }
  return nResult;
}
#else
static long RawSyscall(long n, long a, long b, long c, long d, long e, long f) {
  typedef long (*SyscallFn)(long, ...);
  return ((SyscallFn)dlsym(RTLD_NEXT, "syscall"))(n, a, b, c, d, e, f);
}
#endif

static void Note(const char* pszWhat, const char* pszAt) {
  char szNote[4200];
  const int nNote = snprintf(szNote, sizeof szNote, "fault-shim: planted %s at %s\n", pszWhat, pszAt);
  if (write(STDERR_FILENO, szNote, (size_t)nNote) < 0) return;
}

// Counts a call of the kind; at the Nth, plants the name before the call is made.
static void Plant(const char* pszCall) {
  static int nCalls;
  const char* pszWanted = getenv("KORVANE_PLANT_CALL");
  const char* pszNth = getenv("KORVANE_PLANT_NTH");
  const char* pszAt = getenv("KORVANE_PLANT_AT");
  const char* pszWhat = getenv("KORVANE_PLANT_WHAT");
  if (!pszWanted || !pszNth || !pszAt || !pszWhat || strcmp(pszWanted, pszCall) != 0) return;
  if (__atomic_add_fetch(&nCalls, 1, __ATOMIC_SEQ_CST) != atoi(pszNth)) return;
  const char* pszColon = strchr(pszWhat, ':');
  const char* pszArgument = pszColon ? pszColon + 1 : "";
  if (strncmp(pszWhat, "link:", 5) == 0) {
    if (RawSyscall(SYS_symlink, (long)pszArgument, (long)pszAt, 0, 0, 0, 0) != 0) return;
  } else if (strcmp(pszWhat, "fifo") == 0) {
    if (RawSyscall(SYS_mknod, (long)pszAt, S_IFIFO | 0600, 0, 0, 0, 0) != 0) return;
  } else if (strncmp(pszWhat, "move:", 5) == 0) {
    if (RawSyscall(SYS_rename, (long)pszArgument, (long)pszAt, 0, 0, 0, 0) != 0) return;
  } else if (strncmp(pszWhat, "swap:", 5) == 0) {
    char szAway[4200];
    snprintf(szAway, sizeof szAway, "%s.away", pszAt);
    if (RawSyscall(SYS_rename, (long)pszAt, (long)szAway, 0, 0, 0, 0) != 0) return;
    if (RawSyscall(SYS_symlink, (long)pszArgument, (long)pszAt, 0, 0, 0, 0) != 0) return;
  } else if (strncmp(pszWhat, "signal:", 7) == 0) {
    Note(pszWhat, pszCall);
    kill(getpid(), atoi(pszArgument));
    return;
  } else {
    return;
  }
  Note(pszWhat, pszAt);
}

static int IsTheFile(int fd) {
  const char* pszFile = getenv("KORVANE_FAULT_FILE");
  if (!pszFile) return 0;
  if (strcmp(pszFile, "-") == 0) return fd == STDOUT_FILENO;
  char szLink[64];
  char szPath[4096];
  snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(szLink, szPath, sizeof szPath - 1);
  if (n < 0) return 0;
  szPath[n] = '\0';
  return strcmp(szPath, pszFile) == 0;
}

enum Fault { kNone, kFail, kShort, kInterrupt, kCut };

// Counts the call; the fault to give it, and for kFail the errno.
static enum Fault FaultOf(const char* pszCall, int fd, int* pErrno) {
  enum { kKinds = 8 };
  static int nCalls[kKinds];
  static const char* const kCalls[kKinds] = {"pwrite",    "pread", "fallocate",       "ftruncate",
                                             "fdatasync", "close", "sync_file_range", "vmsplice"};
  const char* pszWanted = getenv("KORVANE_FAULT_CALL");
  if (!pszWanted || strcmp(pszWanted, pszCall) != 0 || !IsTheFile(fd)) return kNone;
  const char* pszNth = getenv("KORVANE_FAULT_NTH");
  const char* pszWith = getenv("KORVANE_FAULT_WITH");
  int i = 0;
  while (i < kKinds && strcmp(kCalls[i], pszCall) != 0) ++i;
  if (i == kKinds || !pszNth || !pszWith || ++nCalls[i] != atoi(pszNth)) return kNone;
  if (strcmp(pszWith, "cut") == 0) return kCut;
  char szNote[160];
  const int nNote = snprintf(szNote, sizeof szNote, "fault-shim: %s #%d: %s\n", pszCall, nCalls[i], pszWith);
  if (write(STDERR_FILENO, szNote, (size_t)nNote) < 0) return kNone;
  if (strcmp(pszWith, "short") == 0) return kShort;
  if (strcmp(pszWith, "EINTR") == 0) return kInterrupt;
  *pErrno = strcmp(pszWith, "ENOSPC") == 0 ? ENOSPC : strcmp(pszWith, "EINVAL") == 0 ? EINVAL : EIO;
  return kFail;
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

// Half the bytes; of a direct transfer, which the system ends only at a block, half in whole
// pages (a multiple of every logical block size), or all of them when that leaves none.
static size_t Shortened(int fd, size_t nBytes) {
  typedef int (*FcntlFn)(int, int, ...);
  const int nStatus = REAL("fcntl", FcntlFn)(fd, F_GETFL);
  if (nStatus < 0 || !(nStatus & O_DIRECT)) return nBytes / 2;
  const size_t nHalf = nBytes / 2 / 4096 * 4096;
  return nHalf ? nHalf : nBytes;
}

// Cuts the file to half its length and says so with both lengths, so that a test knows whether
// anything written was cut away.
static void CutInHalf(const char* pszCall, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || RawSyscall(SYS_ftruncate, fd, st.st_size / 2, 0, 0, 0, 0) != 0) return;
  char szNote[160];
  const int nNote = snprintf(szNote, sizeof szNote, "fault-shim: %s #%s: cut from %lld to %lld\n", pszCall,
                             getenv("KORVANE_FAULT_NTH"), (long long)st.st_size, (long long)st.st_size / 2);
  if (write(STDERR_FILENO, szNote, (size_t)nNote) < 0) return;
}

// Counts the call; true when it must go wrong, errno then set. A short call goes on with half the
// bytes in *pnBytes (calls without a length pass NULL and are not shortened); *pbCut is set for a
// call after which the file is to be cut.
static int GoesWrong(const char* pszCall, int fd, size_t* pnBytes, int* pbCut) {
  int nErrno = 0;
  switch (FaultOf(pszCall, fd, &nErrno)) {
    case kFail:
      errno = nErrno;
      return 1;
    case kInterrupt:
      errno = EINTR;
      return 1;
    case kShort:
      if (pnBytes && *pnBytes > 1) *pnBytes = Shortened(fd, *pnBytes);
      return 0;
    case kCut:
      if (pbCut) *pbCut = 1;
      return 0;
    case kNone:
      return 0;
  }
  return 0;
}

typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);
typedef ssize_t (*PreadFn)(int, void*, size_t, off_t);
typedef int (*FallocateFn)(int, int, off_t, off_t);
typedef int (*FtruncateFn)(int, off_t);
typedef int (*FdFn)(int);

static ssize_t Pwrite(const char* pszReal, int fd, const void* p, size_t n, off_t nPos) {
  int bCut = 0;
  if (GoesWrong("pwrite", fd, &n, &bCut)) return -1;
  const ssize_t nDone = REAL(pszReal, PwriteFn)(fd, p, n, nPos);
  const int nErrno = errno;
  if (bCut) CutInHalf("pwrite", fd);
  errno = nErrno;
  return nDone;
}

ssize_t pwrite(int fd, const void* p, size_t n, off_t nPos) { return Pwrite("pwrite", fd, p, n, nPos); }
ssize_t pwrite64(int fd, const void* p, size_t n, off_t nPos) { return Pwrite("pwrite64", fd, p, n, nPos); }

static ssize_t Pread(const char* pszReal, int fd, void* p, size_t n, off_t nPos) {
  if (GoesWrong("pread", fd, &n, NULL)) return -1;
  return REAL(pszReal, PreadFn)(fd, p, n, nPos);
}

ssize_t pread(int fd, void* p, size_t n, off_t nPos) { return Pread("pread", fd, p, n, nPos); }
ssize_t pread64(int fd, void* p, size_t n, off_t nPos) { return Pread("pread64", fd, p, n, nPos); }

static void SleepAtLeast(long nMs) {
  struct timespec left = {nMs / 1000, (nMs % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

static int Fallocate(const char* pszReal, int fd, int nMode, off_t nPos, off_t nLength) {
  if (IsTheFile(fd)) {
    const char* pszSlow = getenv("KORVANE_FAULT_SLOW_FALLOCATE_MS");
    if (pszSlow) SleepAtLeast(atol(pszSlow));
    if (getenv("KORVANE_FAULT_NO_FALLOCATE")) {
      errno = EOPNOTSUPP;
      return -1;
    }
  }
  if (GoesWrong("fallocate", fd, NULL, NULL)) return -1;
  return REAL(pszReal, FallocateFn)(fd, nMode, nPos, nLength);
}

int fallocate(int fd, int nMode, off_t nPos, off_t nLength) { return Fallocate("fallocate", fd, nMode, nPos, nLength); }
int fallocate64(int fd, int nMode, off_t nPos, off_t nLength) {
  return Fallocate("fallocate64", fd, nMode, nPos, nLength);
}

static int Ftruncate(const char* pszReal, int fd, off_t nLength) {
  if (GoesWrong("ftruncate", fd, NULL, NULL)) return -1;
  return REAL(pszReal, FtruncateFn)(fd, nLength);
}

int ftruncate(int fd, off_t nLength) { return Ftruncate("ftruncate", fd, nLength); }
int ftruncate64(int fd, off_t nLength) { return Ftruncate("ftruncate64", fd, nLength); }

int fdatasync(int fd) {
  if (GoesWrong("fdatasync", fd, NULL, NULL)) return -1;
  return REAL("fdatasync", FdFn)(fd);
}

// Linux releases the descriptor whatever close reports: so does the failing close here.
int close(int fd) {
  const int bWrong = GoesWrong("close", fd, NULL, NULL);
  const int nErrno = errno;
  const int nResult = REAL("close", FdFn)(fd);
  if (!bWrong) return nResult;
  errno = nErrno;
  return -1;
}

int sync_file_range(int fd, off_t nPos, off_t nLength, unsigned int nFlags) {
  typedef int (*SyncRangeFn)(int, off_t, off_t, unsigned int);
  if (GoesWrong("sync_file_range", fd, NULL, NULL)) return -1;
  return REAL("sync_file_range", SyncRangeFn)(fd, nPos, nLength, nFlags);
}

// A short loan lends half of the first piece only.
ssize_t vmsplice(int fd, const struct iovec* pPieces, size_t nPieces, unsigned int nFlags) {
  typedef ssize_t (*VmspliceFn)(int, const struct iovec*, size_t, unsigned int);
  size_t nFirst = nPieces ? pPieces[0].iov_len : 0;
  if (GoesWrong("vmsplice", fd, &nFirst, NULL)) return -1;
  if (nPieces && nFirst != pPieces[0].iov_len) {
    const struct iovec half = {pPieces[0].iov_base, nFirst};
    return REAL("vmsplice", VmspliceFn)(fd, &half, 1, nFlags);
  }
  return REAL("vmsplice", VmspliceFn)(fd, pPieces, nPieces, nFlags);
}

// Whether a name opened with O_DIRECT is the file: it need not exist yet.
static int IsTheName(const char* pszName) {
  const char* pszFile = getenv("KORVANE_FAULT_FILE");
  if (!pszFile || !getenv("KORVANE_FAULT_NO_DIRECT")) return 0;
  char szPath[4096];
  if (realpath(pszName, szPath)) return strcmp(szPath, pszFile) == 0;
  return strcmp(pszName, pszFile) == 0;
}

typedef int (*OpenFn)(const char*, int, ...);

static int Open(const char* pszReal, const char* pszName, int nFlags, mode_t nMode) {
  if (nFlags & O_CREAT) Plant("create");
  if ((nFlags & O_DIRECT) && IsTheName(pszName)) {
    errno = EINVAL;
    return -1;
  }
  return REAL(pszReal, OpenFn)(pszName, nFlags, nMode);
}

int open(const char* pszName, int nFlags, ...) {
  va_list args;
  va_start(args, nFlags);
  const mode_t nMode = (nFlags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return Open("open", pszName, nFlags, nMode);
}

int open64(const char* pszName, int nFlags, ...) {
  va_list args;
  va_start(args, nFlags);
  const mode_t nMode = (nFlags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return Open("open64", pszName, nFlags, nMode);
}

typedef int (*OpenAtFn)(int, const char*, int, ...);

static int OpenAt(const char* pszReal, int nAt, const char* pszName, int nFlags, mode_t nMode) {
  if (nFlags & O_CREAT) Plant("create");
  return REAL(pszReal, OpenAtFn)(nAt, pszName, nFlags, nMode);
}

int openat(int nAt, const char* pszName, int nFlags, ...) {
  va_list args;
  va_start(args, nFlags);
  const mode_t nMode = (nFlags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenAt("openat", nAt, pszName, nFlags, nMode);
}

int openat64(int nAt, const char* pszName, int nFlags, ...) {
  va_list args;
  va_start(args, nFlags);
  const mode_t nMode = (nFlags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenAt("openat64", nAt, pszName, nFlags, nMode);
}

// Every system call takes at most six arguments, each passed as a long.
long syscall(long n, ...) {
  va_list args;
  va_start(args, n);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
  va_end(args);
  if (n == SYS_openat2) {
    if (getenv("KORVANE_FAULT_NO_OPENAT2")) {
      errno = ENOSYS;
      return -1;
    }
    const struct open_how* pHow = (const struct open_how*)a[2];
    if (pHow && (pHow->flags & O_CREAT)) Plant("create");
  }
  return RawSyscall(n, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int mkdir(const char* pszName, mode_t nMode) {
  typedef int (*MkdirFn)(const char*, mode_t);
  Plant("mkdir");
  return REAL("mkdir", MkdirFn)(pszName, nMode);
}

int mkdirat(int nAt, const char* pszName, mode_t nMode) {
  typedef int (*MkdirAtFn)(int, const char*, mode_t);
  Plant("mkdir");
  return REAL("mkdirat", MkdirAtFn)(nAt, pszName, nMode);
}

int rename(const char* pszFrom, const char* pszTo) {
  typedef int (*RenameFn)(const char*, const char*);
  Plant("rename");
  return REAL("rename", RenameFn)(pszFrom, pszTo);
}

int renameat(int nFromAt, const char* pszFrom, int nToAt, const char* pszTo) {
  typedef int (*RenameAtFn)(int, const char*, int, const char*);
  Plant("rename");
  return REAL("renameat", RenameAtFn)(nFromAt, pszFrom, nToAt, pszTo);
}

typedef int (*FcntlFn)(int, int, ...);

static int Fcntl(const char* pszReal, int fd, int nCommand, void* pArgument) {
  if (nCommand == F_SETFL && ((long)pArgument & O_DIRECT) && getenv("KORVANE_FAULT_NO_DIRECT") && IsTheFile(fd)) {
    errno = EINVAL;
    return -1;
  }
  return REAL(pszReal, FcntlFn)(fd, nCommand, pArgument);
}

// Every command of fcntl takes at most one argument, an integer or a pointer, passed alike.
int fcntl(int fd, int nCommand, ...) {
  va_list args;
  va_start(args, nCommand);
  void* const pArgument = va_arg(args, void*);
  va_end(args);
  return Fcntl("fcntl", fd, nCommand, pArgument);
}

int fcntl64(int fd, int nCommand, ...) {
  va_list args;
  va_start(args, nCommand);
  void* const pArgument = va_arg(args, void*);
  va_end(args);
  return Fcntl("fcntl64", fd, nCommand, pArgument);
}

// The real call without the dynamic linker, which may itself map memory on the way.
static void* Mmap(void* pAddr, size_t nLength, int nProt, int nFlags, int fd, off_t nOffset) {
  if (fd >= 0 && getenv("KORVANE_FAULT_NO_MMAP") && IsTheFile(fd)) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  return (void*)RawSyscall(SYS_mmap, (long)pAddr, (long)nLength, nProt, nFlags, fd, nOffset);
}

void* mmap(void* pAddr, size_t nLength, int nProt, int nFlags, int fd, off_t nOffset) {
  return Mmap(pAddr, nLength, nProt, nFlags, fd, nOffset);
}
void* mmap64(void* pAddr, size_t nLength, int nProt, int nFlags, int fd, off_t nOffset) {
  return Mmap(pAddr, nLength, nProt, nFlags, fd, nOffset);
}

int pthread_create(pthread_t* pThread, const pthread_attr_t* pAttr, void* (*fnStart)(void*), void* pArg) {
  if (getenv("KORVANE_FAULT_NO_THREADS")) {
    static const char kNote[] = "fault-shim: pthread_create: EAGAIN\n";
    if (write(STDERR_FILENO, kNote, sizeof kNote - 1) < 0) return EAGAIN;
    return EAGAIN;
  }
  int (*const fnReal)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) =
      (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(RTLD_NEXT, "pthread_create");
  return fnReal(pThread, pAttr, fnStart, pArg);
}

int madvise(void* pAddr, size_t nLength, int nAdvice) {
  if (nAdvice == MADV_HUGEPAGE && getenv("KORVANE_FAULT_NO_LARGE_PAGES")) {
    static const char kNote[] = "fault-shim: madvise: EINVAL\n";
    if (write(STDERR_FILENO, kNote, sizeof kNote - 1) < 0) return -1;
    errno = EINVAL;
    return -1;
  }
  return (int)RawSyscall(SYS_madvise, (long)pAddr, (long)nLength, nAdvice, 0, 0, 0);
}
