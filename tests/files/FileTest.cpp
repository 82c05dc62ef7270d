#include "platform/files/CFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/CFileException.h"
#include "platform/files/CFileStatus.h"
#include "tests/support/HeldToPermissions.h"
#include "tests/support/PageCache.h"

namespace {

constexpr UINT kOutputMode = CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite;
constexpr UINT kInputMode = CFile::modeRead | CFile::shareDenyWrite;
constexpr ULONGLONG kMiB = 1 << 20;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvane-file-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  std::string m_dir;
};

// One call of the layer's output side, replayed both on a CFile and on a string that models it.
struct Op {
  enum Kind { seek, write, size } kind;
  ULONGLONG nPos;  // seek: the target
  UINT nCount;     // write: bytes taken from the source, at an offset that differs per write
};

struct Model {
  std::string data;
  ULONGLONG pos = 0;
};

const std::string& Source() {
  static const std::string source = [] {
    std::mt19937 gen(7);
    std::string s(8 * kMiB, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
  }();
  return source;
}

size_t SourceOffset(size_t nWrite, UINT nCount) { return (nWrite * 7919) % (Source().size() - nCount); }

// Without a file, only the model takes the calls.
void Replay(const std::vector<Op>& ops, CFile* pFile, Model& model) {
  size_t nWrites = 0;
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::seek:
        if (pFile) pFile->Seek(static_cast<LONGLONG>(op.nPos), CFile::begin);
        model.pos = op.nPos;
        break;
      case Op::size:
        if (pFile) {
          ASSERT_TRUE(pFile->SetEndOfFile());
        }
        model.data.resize(model.pos, '\0');
        break;
      case Op::write: {
        const char* p = Source().data() + SourceOffset(nWrites++, op.nCount);
        if (pFile) pFile->Write(p, op.nCount);
        if (model.data.size() < model.pos + op.nCount) model.data.resize(model.pos + op.nCount, '\0');
        model.data.replace(model.pos, op.nCount, p, op.nCount);
        model.pos += op.nCount;
        break;
      }
    }
  }
}

std::vector<Op> Sequential(ULONGLONG nStart, ULONGLONG nTotal, const std::vector<UINT>& counts) {
  std::vector<Op> ops{{Op::seek, nStart, 0}};
  for (size_t i = 0; nTotal > 0; ++i) {
    const UINT n = static_cast<UINT>(std::min<ULONGLONG>(counts[i % counts.size()], nTotal));
    ops.push_back({Op::write, 0, n});
    nTotal -= n;
  }
  return ops;
}

// Sized first, laid in blocks, then a number and a line break written over every record.
std::vector<Op> SizedThenRecords(ULONGLONG nSize, UINT nBlock, ULONGLONG nRecord, UINT nDigits) {
  std::vector<Op> ops{{Op::seek, nSize, 0}, {Op::size, 0, 0}};
  std::vector<Op> content = Sequential(0, nSize, {nBlock});
  ops.insert(ops.end(), content.begin(), content.end());
  for (ULONGLONG pos = 0; pos < nSize; pos += nRecord + 2) {
    if (pos + 2 < nSize) {
      ops.push_back({Op::seek, pos + 2, 0});
      ops.push_back({Op::write, 0, static_cast<UINT>(std::min<ULONGLONG>(nDigits, nSize - pos - 2))});
    }
    if (pos + nRecord >= nSize) break;
    ops.push_back({Op::seek, pos + nRecord, 0});
    ops.push_back({Op::write, 0, static_cast<UINT>(std::min<ULONGLONG>(2, nSize - pos - nRecord))});
  }
  return ops;
}

std::vector<Op> Concat(std::vector<std::vector<Op>> parts) {
  std::vector<Op> ops;
  for (const auto& part : parts) ops.insert(ops.end(), part.begin(), part.end());
  return ops;
}

struct RoundTripCase {
  const char* name;
  std::vector<Op> ops;
};

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  cases.push_back({"ten-byte writes across buffer boundaries", Sequential(0, 3 * kMiB + 5, {10})});
  cases.push_back({"blocks with a short last one", Sequential(0, 40 * 65536 + 1, {65536})});
  cases.push_back({"one write larger than any buffer", Sequential(0, 5 * kMiB + 17, {UINT(5 * kMiB + 17)})});
  cases.push_back({"mixed sizes from an odd start",
                   Sequential(12345, 4 * kMiB, {1, 2, 3, 5, 8, 13, 17, 31, 33, 64, 100, 4095, 4097, 300000})});
  cases.push_back({"sized, laid and recorded", SizedThenRecords(3 * kMiB + 77, 65536, 78, 6)});
  cases.push_back({"records of one byte", SizedThenRecords(300000, 65536, 1, 1)});
  cases.push_back({"sized, laid by 10-byte copies, recorded", SizedThenRecords(2 * kMiB + 3, 10, 78, 6)});
  std::vector<Op> straddling{{Op::seek, 4 * kMiB, 0}, {Op::size, 0, 0}};
  for (ULONGLONG edge = 65536; edge < 4 * kMiB; edge += 65536) {  // every edge of any window size
    straddling.push_back({Op::seek, edge - 3, 0});
    straddling.push_back({Op::write, 0, 6});
  }
  cases.push_back({"patches straddling window edges", straddling});
  std::vector<Op> descending{{Op::seek, 3 * kMiB, 0}, {Op::size, 0, 0}};
  for (ULONGLONG pos = 3 * kMiB - 9; pos > 40009; pos -= 40009) {
    descending.push_back({Op::seek, pos, 0});
    descending.push_back({Op::write, 0, 9});
  }
  cases.push_back({"patches in descending order", descending});
  cases.push_back({"patches then sequential writes",
                   Concat({SizedThenRecords(kMiB + 100, 65536, 50, 4), Sequential(kMiB / 2, 2 * kMiB, {10, 65536})})});
  cases.push_back(
      {"writes beyond the sized end leave a zero gap",
       Concat({{{Op::seek, 1000, 0}, {Op::size, 0, 0}}, Sequential(3 * kMiB, 100, {7}), Sequential(10, 20, {20})})});
  cases.push_back(
      {"shrinking drops what was laid beyond the new end", Concat({Sequential(0, 3 * kMiB, {65536}),
                                                                   {{Op::seek, kMiB + 5, 0}, {Op::size, 0, 0}},
                                                                   {{Op::seek, 2 * kMiB, 0}, {Op::size, 0, 0}},
                                                                   Sequential(10, 20, {20})})});
  cases.push_back({"written into, then grown: the rest reads as zeros",
                   Concat({Sequential(0, 100, {10}), {{Op::seek, 2 * kMiB + 1, 0}, {Op::size, 0, 0}}})});
  cases.push_back(
      {"scattered writes into a window that held other bytes before", Concat({Sequential(0, kMiB, {65536}),
                                                                              {{Op::seek, 0, 0}, {Op::size, 0, 0}},
                                                                              Sequential(100, 10, {10}),
                                                                              Sequential(5000, 10, {10}),
                                                                              Sequential(5011, 5, {5}),
                                                                              Sequential(3000, 7, {7}),
                                                                              Sequential(40, 100, {100})})});
  cases.push_back({"nothing but a single byte", Sequential(0, 1, {1})});
  return cases;
}

// Through the cache, dropped behind the writer, and direct (where the file system takes it, with
// the pieces that do not fill a block through the cache): the same bytes, and the two that keep
// out of the cache leave none of the file there.
TEST_F(FileTest, EveryCallPatternGivesTheBytesWritten) {
  const struct {
    const char* pszName;
    UINT nFlags;
  } ways[] = {{"cached", 0},
              {"dropped behind", CFile::osDropCache},
              {"new", CFile::modeCreateNew},
              {"direct", CFile::osNoBuffer},
              {"new, direct", CFile::modeCreateNew | CFile::osNoBuffer}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.pszName);
    const bool bNew = (way.nFlags & CFile::modeCreateNew) != 0;
    if ((way.nFlags & CFile::osNoBuffer) && !page_cache::TakesDirectIo(m_dir)) {
      GTEST_SKIP() << "the test folder's file system takes no O_DIRECT (the two others passed)";
    }
    for (const RoundTripCase& c : RoundTripCases()) {
      SCOPED_TRACE(c.name);
      const std::string path = Path("out.bin");
      Model model;
      if (bNew) ::unlink(path.c_str());
      {
        CFile out;
        CFileException error;
        const UINT nMode = bNew ? CFile::modeWrite | way.nFlags : kOutputMode | way.nFlags;
        ASSERT_TRUE(out.Open(path.c_str(), nMode, &error)) << error.GetErrorMessage();
        Replay(c.ops, &out, model);
        EXPECT_EQ(out.GetLength(), model.data.size()) << "the length counts what is still buffered";
        out.Close();
      }
      if (way.nFlags & (CFile::osDropCache | CFile::osNoBuffer)) {
        EXPECT_EQ(page_cache::ResidentCount(path), 0u) << "no page of it stays in the cache";
      }
      const std::string got = ReadWhole(path);
      ASSERT_EQ(got.size(), model.data.size()) << "nothing is written past what the callers wrote or sized";
      const auto mismatch = std::mismatch(got.begin(), got.end(), model.data.begin());
      EXPECT_TRUE(mismatch.first == got.end()) << "first wrong byte at " << (mismatch.first - got.begin());
    }
  }
}

TEST_F(FileTest, OpenForOutputEmptiesAnExistingFile) {
  const std::string path = Path("old.bin");
  WriteWhole(path, std::string(5000, 'x'));
  CFile out;
  ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
  EXPECT_EQ(out.GetLength(), 0u);
  out.Write("ab", 2);
  out.Close();
  EXPECT_EQ(ReadWhole(path), "ab");
}

bool CanReserve(const std::string& dir) {
  const std::string probe = dir + "/probe";
  const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT, 0600);
  const bool ok = fd >= 0 && ::fallocate(fd, 0, 0, 4096) == 0;
  if (fd >= 0) ::close(fd);
  ::unlink(probe.c_str());
  return ok;
}

TEST_F(FileTest, SizingReservesTheSpaceThatReadsAsZeros) {
  if (!CanReserve(m_dir)) GTEST_SKIP() << "this file system reserves no space";
  const std::string path = Path("sized.bin");
  CFile out;
  ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
  out.Seek(3 * kMiB, CFile::begin);
  ASSERT_TRUE(out.SetEndOfFile());
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<ULONGLONG>(st.st_size), 3 * kMiB);
  EXPECT_GE(static_cast<ULONGLONG>(st.st_blocks) * 512, 3 * kMiB) << "a full disk must show at sizing";
  out.Close();
  EXPECT_EQ(ReadWhole(path), std::string(3 * kMiB, '\0'));
}

TEST_F(FileTest, ReservingSetsSpaceAsideAndLeavesTheLengthToTheWrites) {
  if (!CanReserve(m_dir)) GTEST_SKIP() << "this file system reserves no space";
  const std::string path = Path("reserved.bin");
  CFile out;
  ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
  ASSERT_TRUE(out.Reserve(3 * kMiB));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "a file that is cut off here must look short";
  EXPECT_GE(static_cast<ULONGLONG>(st.st_blocks) * 512, 3 * kMiB) << "a full disk must show when reserving";
  out.Write(Source().data(), 100);
  out.Close();
  EXPECT_EQ(ReadWhole(path), Source().substr(0, 100));
}

struct OpenFailure {
  const char* name;
  std::string (*make)(const std::string& dir);  // returns the path to open
  CFileException::Cause cause;
};

TEST_F(FileTest, RefusedOutputReportsItsCauseAndTouchesNothing) {
  const OpenFailure cases[] = {
      {"a folder that does not exist", [](const std::string& d) { return d + "/missing/out.bin"; },
       CFileException::fileNotFound},
      {"a file used as a folder",
       [](const std::string& d) {
         WriteWhole(d + "/plain", "keep");
         return d + "/plain/out.bin";
       },
       CFileException::badPath},
      {"a folder", [](const std::string& d) { return d; }, CFileException::accessDenied},
      {"a FIFO, which must not hang the open",
       [](const std::string& d) {
         ::mkfifo((d + "/fifo").c_str(), 0600);
         return d + "/fifo";
       },
       CFileException::accessDenied},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make(m_dir);
    CFile out;
    CFileException error;
    EXPECT_FALSE(out.Open(path.c_str(), kOutputMode, &error));
    EXPECT_EQ(error.m_cause, c.cause);
    EXPECT_EQ(error.m_strFileName, path);
    EXPECT_NE(error.GetErrorMessage().find(path), std::string::npos) << "the report names the file";
  }
  EXPECT_EQ(ReadWhole(Path("plain")), "keep");
  struct stat st;
  ASSERT_EQ(::stat(Path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_NE(::access(Path("missing").c_str(), F_OK), 0) << "no folder is created";
}

// A new output takes only a free name: whatever holds it, even a link to nowhere, is left as it is.
TEST_F(FileTest, ANewOutputRefusesATakenNameAndTouchesNothing) {
  const struct {
    const char* name;
    void (*take)(const std::string& path);
  } cases[] = {
      {"a file", [](const std::string& p) { WriteWhole(p, "keep"); }},
      {"a link to a file", [](const std::string& p) { ::symlink((p + ".target").c_str(), p.c_str()); }},
      {"a link to nowhere", [](const std::string& p) { ::symlink("nowhere", p.c_str()); }},
      {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }},
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
  };
  WriteWhole(Path("taken.target"), "target");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("taken");
    std::system(("rm -rf '" + path + "'").c_str());
    c.take(path);
    struct stat before, after;
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    CFile out;
    CFileException error;
    EXPECT_FALSE(out.Open(path.c_str(), CFile::modeCreateNew | CFile::modeWrite, &error));
    EXPECT_EQ(error.m_lOsError, EEXIST);
    EXPECT_NE(error.GetErrorMessage().find(path), std::string::npos) << "the report names the file";
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
  }
  EXPECT_EQ(ReadWhole(Path("taken.target")), "target");
}

TEST_F(FileTest, UnwritableFolderIsAccessDenied) {
  const std::string dir = Path("locked");
  ASSERT_EQ(::mkdir(dir.c_str(), 0500), 0);
  EXPECT_TRUE(HeldToPermissions([&] {
    CFile out;
    CFileException error;
    return !out.Open((dir + "/out.bin").c_str(), kOutputMode, &error) && error.m_cause == CFileException::accessDenied;
  }));
  EXPECT_NE(::access((dir + "/out.bin").c_str(), F_OK), 0);
}

TEST_F(FileTest, FileThatMayBeWrittenButNotReadIsStillPatchedRight) {
  const std::string path = Path("write-only.bin");
  WriteWhole(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  const std::vector<Op> ops = Concat({SizedThenRecords(kMiB + 7, 65536, 78, 6), Sequential(1000, 100, {10})});
  EXPECT_TRUE(HeldToPermissions([&] {
    CFile out;
    Model unused;
    if (!out.Open(path.c_str(), kOutputMode)) return false;
    Replay(ops, &out, unused);
    out.Close();
    return true;
  }));
  Model expected;
  Replay(ops, nullptr, expected);
  EXPECT_EQ(ReadWhole(path), expected.data);
}

TEST_F(FileTest, RefusedInputRaisesWithItsCause) {
  ::mkfifo(Path("fifo").c_str(), 0600);
  const struct {
    std::string path;
    CFileException::Cause cause;
  } cases[] = {
      {Path("missing.txt"), CFileException::fileNotFound},
      {m_dir, CFileException::accessDenied},
      {Path("fifo"), CFileException::accessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      CFile in(c.path.c_str(), kInputMode);
      ADD_FAILURE() << "the open should have raised";
    } catch (const CFileException& e) {
      EXPECT_EQ(e.m_cause, c.cause);
      EXPECT_EQ(e.m_strFileName, c.path);
    }
  }
}

TEST_F(FileTest, WritersExcludeEachOtherAndReadersExcludeWriters) {
  const std::string path = Path("shared.bin");
  WriteWhole(path, "old content");
  {
    CFile in1(path.c_str(), kInputMode);
    CFile in2(path.c_str(), kInputMode);  // readers share
    CFile out;
    CFileException error;
    EXPECT_FALSE(out.Open(path.c_str(), kOutputMode, &error)) << "an input being read cannot become an output";
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  }
  EXPECT_EQ(ReadWhole(path), "old content") << "a refused output open empties nothing";

  CFile out;
  ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
  CFile second;
  CFileException error;
  EXPECT_FALSE(second.Open(path.c_str(), kOutputMode, &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  try {
    CFile in(path.c_str(), kInputMode);
    ADD_FAILURE() << "a file being written cannot be read as input";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
  }
  out.Close();
  CFile in(path.c_str(), kInputMode);  // free again once closed
  EXPECT_EQ(in.GetLength(), 0u);
}

TEST_F(FileTest, InputReadsCountsAndRewinds) {
  const std::string path = Path("in.bin");
  const std::string data = Source().substr(0, 150000);
  WriteWhole(path, data);
  CFile in(path.c_str(), kInputMode);
  ASSERT_EQ(in.GetLength(), data.size());
  std::vector<char> buf(65536);
  std::string got;
  for (UINT n; (n = in.Read(buf.data(), 65536)) > 0;) got.append(buf.data(), n);
  EXPECT_EQ(got, data);
  in.SeekToBegin();
  ASSERT_EQ(in.Read(buf.data(), 10), 10u);
  EXPECT_EQ(std::string(buf.data(), 10), data.substr(0, 10));
  in.Close();
}

TEST_F(FileTest, InputThatChangesWhileReadRaisesAndNeverGivesOtherBytes) {
  const struct {
    const char* name;
    void (*change)(const std::string& path);
  } changes[] = {
      {"cut below the next read", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 100000), 0); }},
      {"cut below the position", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 1000), 0); }},
      {"emptied", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); }},
      {"grown", [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "more"; }},
      {"rewritten in place",
       [](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "zz", 2, 0), 2);
         const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
         ASSERT_EQ(::futimens(fd, times), 0);
         ::close(fd);
       }},
  };
  // A short input is kept whole after its first read, a long one is read as it goes.
  for (const size_t nLength : {size_t{200000}, size_t{3 * kMiB}}) {
    for (const auto& c : changes) {
      SCOPED_TRACE(std::string(c.name) + ", input of " + std::to_string(nLength) + " bytes");
      const std::string path = Path("in.bin");
      const std::string original = Source().substr(0, nLength);
      WriteWhole(path, original);
      CFile in(path.c_str(), kInputMode);
      std::vector<char> buf(65536);
      ASSERT_EQ(in.Read(buf.data(), 65536), 65536u);
      c.change(path);  // a writer that ignores the lock
      try {
        size_t nPos = 65536;
        for (UINT n; (n = in.Read(buf.data(), 65536)) > 0; nPos += n) {
          ASSERT_EQ(std::string(buf.data(), n), original.substr(nPos, n)) << "at " << nPos;
        }
        in.SeekToBegin();
        in.Read(buf.data(), 65536);
        ADD_FAILURE() << "a changed input must raise, at the latest when it is read again from its start";
      } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::endOfFile);
      }
    }
  }
}

// Limits the size of files this process may write, as a full disk would, for the guard's life.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t nBytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {nBytes, m_old.rlim_max};
    m_bActive = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_oldHandler);
  }
  bool Active() const { return m_bActive; }

 private:
  struct rlimit m_old {};
  sighandler_t m_oldHandler;
  bool m_bActive = false;
};

TEST_F(FileTest, SizingBeyondTheLimitFailsWithTheReason) {
  const std::string path = Path("big.bin");
  FileSizeLimit limit(kMiB);
  ASSERT_TRUE(limit.Active());
  CFile out;
  ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
  out.Seek(2 * kMiB, CFile::begin);
  EXPECT_FALSE(out.SetEndOfFile());
  EXPECT_EQ(GetLastError(), EFBIG);
  try {
    CFileException::ThrowOsError(GetLastError(), path.c_str());
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::tooLarge);
  }
  EXPECT_NO_THROW(out.Abort());
}

TEST_F(FileTest, ReservingBeyondTheLimitFailsThoughTheLengthIsUnchanged) {
  FileSizeLimit limit(kMiB);
  ASSERT_TRUE(limit.Active());
  CFile out;
  ASSERT_TRUE(out.Open(Path("big.bin").c_str(), kOutputMode));
  EXPECT_TRUE(out.Reserve(kMiB));
  EXPECT_FALSE(out.Reserve(kMiB + 1));
  EXPECT_EQ(GetLastError(), EFBIG);
}

TEST_F(FileTest, WritingBeyondTheLimitRaisesNoLaterThanClose) {
  const struct {
    const char* name;
    rlim_t nLimit;
    UINT nCount;
    ULONGLONG nTotal;
  } cases[] = {
      {"in blocks", kMiB + 1000, 65536, 3 * kMiB},
      {"in ten-byte copies", kMiB + 1000, 10, 3 * kMiB},
      {"in one write", kMiB + 1000, UINT(3 * kMiB), 3 * kMiB},
      {"in writes that all fit one window", 1000, 10, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("big.bin");
    FileSizeLimit limit(c.nLimit);
    ASSERT_TRUE(limit.Active());
    CFile out;
    ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
    bool bRaised = false;
    try {
      for (ULONGLONG done = 0; done < c.nTotal; done += c.nCount) out.Write(Source().data(), c.nCount);
      out.Close();
    } catch (const CFileException& e) {
      bRaised = true;
      EXPECT_EQ(e.m_cause, CFileException::tooLarge);
      EXPECT_EQ(e.m_strFileName, path);
      EXPECT_NO_THROW(out.Abort());
    }
    EXPECT_TRUE(bRaised) << "a write that cannot be completed is an error";
  }
}

TEST_F(FileTest, AbortAndDestructorSwallowFailures) {
  const std::string path = Path("big.bin");
  FileSizeLimit limit(1000);
  ASSERT_TRUE(limit.Active());
  auto writePastTheLimit = [](CFile& out) {
    try {
      for (int i = 0; i < 500; ++i) out.Write("0123456789", 10);  // may still sit in a buffer
    } catch (const CFileException&) {
    }
  };
  {
    CFile out;
    ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
    writePastTheLimit(out);
  }  // the destructor aborts: no exception may leave it
  CFile out;
  ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
  writePastTheLimit(out);
  EXPECT_NO_THROW(out.Abort());
  EXPECT_NO_THROW(out.Abort()) << "a second abort is harmless";
}

TEST_F(FileTest, AbortKeepsWhatWasWrittenAsAnUnbufferedFileWould) {
  const std::string path = Path("kept.bin");
  {
    CFile out;
    ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
    out.Write("abc", 3);
    out.Abort();
  }
  EXPECT_EQ(ReadWhole(path), "abc");
  {
    CFile out;
    ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
    out.Write("defg", 4);
  }
  EXPECT_EQ(ReadWhole(path), "defg") << "the destructor aborts the same way";
}

TEST_F(FileTest, SeekIsAbsoluteAndRefusesNegativePositions) {
  CFile out;
  ASSERT_TRUE(out.Open(Path("out.bin").c_str(), kOutputMode));
  EXPECT_EQ(out.Seek(5'000'000'000LL, CFile::begin), 5'000'000'000ULL) << "positions are 64-bit";
  EXPECT_EQ(out.Seek(-1, CFile::current), 4'999'999'999ULL);
  EXPECT_EQ(out.Seek(0, CFile::end), 0u);
  EXPECT_THROW(out.Seek(-1, CFile::begin), CFileException);
  out.Write("abc", 3);
  EXPECT_EQ(out.Seek(-1, CFile::end), 2u);
}

TEST_F(FileTest, StatusTellsFoldersPlainFilesAndIdentity) {
  const std::string plain = Path("plain.bin");
  WriteWhole(plain, "");
  ASSERT_EQ(::truncate(plain.c_str(), 5'000'000'000LL), 0);
  ASSERT_EQ(::link(plain.c_str(), Path("hard.bin").c_str()), 0);
  ASSERT_EQ(::symlink(plain.c_str(), Path("soft.bin").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);

  CFileStatus status;
  EXPECT_FALSE(CFile::GetStatus(Path("missing").c_str(), status));
  ASSERT_TRUE(CFile::GetStatus(Path("sub").c_str(), status));
  EXPECT_EQ(status.m_attribute & CFile::directory, CFile::directory);
  EXPECT_FALSE(status.m_bRegular);
  ASSERT_TRUE(CFile::GetStatus(Path("fifo").c_str(), status));
  EXPECT_FALSE(status.m_bRegular);
  EXPECT_EQ(status.m_attribute & CFile::directory, 0);

  CFileStatus original;
  ASSERT_TRUE(CFile::GetStatus(plain.c_str(), original));
  EXPECT_TRUE(original.m_bRegular);
  EXPECT_EQ(original.m_attribute & CFile::directory, 0);
  EXPECT_EQ(original.m_size, 5'000'000'000LL) << "sizes are 64-bit";
  for (const std::string& alias : {Path("hard.bin"), Path("soft.bin"), Path("sub/../plain.bin")}) {
    SCOPED_TRACE(alias);
    ASSERT_TRUE(CFile::GetStatus(alias.c_str(), status));
    EXPECT_EQ(status.m_nDevice, original.m_nDevice);
    EXPECT_EQ(status.m_nInode, original.m_nInode);
  }
}

TEST_F(FileTest, AnOpenFileKnowsItsOwnNameThroughLinks) {
  const std::string target = Path("target.bin");
  ASSERT_EQ(::symlink("target.bin", Path("middle.bin").c_str()), 0);
  ASSERT_EQ(::symlink(Path("middle.bin").c_str(), Path("link.bin").c_str()), 0);
  CFile out;
  ASSERT_TRUE(out.Open(Path("link.bin").c_str(), kOutputMode)) << "a dangling chain creates its target";
  CFileStatus status;
  ASSERT_TRUE(out.GetStatus(status));
  char* pszReal = ::realpath(target.c_str(), nullptr);
  ASSERT_NE(pszReal, nullptr);
  EXPECT_EQ(status.m_strFullName, pszReal);
  std::free(pszReal);
  EXPECT_FALSE(status.m_bLink);
  EXPECT_TRUE(status.m_bRegular);

  CFileStatus byName;
  ASSERT_TRUE(CFile::GetStatus(Path("link.bin").c_str(), byName));
  EXPECT_TRUE(byName.m_bLink);
  EXPECT_EQ(byName.m_nInode, status.m_nInode) << "a link's status is its target's";
  ASSERT_TRUE(CFile::GetStatus(target.c_str(), byName));
  EXPECT_FALSE(byName.m_bLink);

  ASSERT_EQ(::unlink(target.c_str()), 0);
  ASSERT_TRUE(out.GetStatus(status));
  EXPECT_EQ(status.m_strFullName, "") << "no name leads to the file any more";
}

TEST_F(FileTest, InputChangedInPlaceRaisesAtCloseThoughItWasNeverRewound) {
  for (const bool bChange : {false, true}) {
    SCOPED_TRACE(bChange);
    const std::string path = Path("in.bin");
    WriteWhole(path, Source().substr(0, 3 * kMiB));
    CFile in(path.c_str(), kInputMode);
    std::vector<char> buf(65536);
    ASSERT_EQ(in.Read(buf.data(), 65536), 65536u);
    if (bChange) {
      struct stat before;
      ASSERT_EQ(::stat(path.c_str(), &before), 0);
      ::usleep(20000);  // past the file times' granularity
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_EQ(::pwrite(fd, "zz", 2, 2 * kMiB), 2);
      const struct timespec times[2] = {before.st_atim, before.st_mtim};  // hides it from the length and time
      ASSERT_EQ(::futimens(fd, times), 0);
      ::close(fd);
    }
    try {
      in.Close();
      EXPECT_FALSE(bChange) << "a change must raise";
    } catch (const CFileException& e) {
      EXPECT_TRUE(bChange);
      EXPECT_EQ(e.m_cause, CFileException::endOfFile);
      EXPECT_EQ(e.m_strFileName, path);
    }
  }
}

TEST_F(FileTest, FlushWritesWhatIsGatheredBeforeClose) {
  const std::string path = Path("out.bin");
  CFile out;
  ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
  out.Write("gathered", 8);
  out.Flush();
  EXPECT_EQ(ReadWhole(path), "gathered");
  out.Write("!", 1);
  out.Close();
  EXPECT_EQ(ReadWhole(path), "gathered!");
}

TEST_F(FileTest, DeleteRemovesFilesButNeverFolders) {
  WriteWhole(Path("gone.bin"), "x");
  EXPECT_TRUE(DeleteFileA(Path("gone.bin").c_str()));
  EXPECT_NE(::access(Path("gone.bin").c_str(), F_OK), 0);
  ::mkdir(Path("folder").c_str(), 0700);
  EXPECT_FALSE(DeleteFileA(Path("folder").c_str()));
  EXPECT_EQ(::access(Path("folder").c_str(), F_OK), 0);
  EXPECT_FALSE(DeleteFileA(Path("gone.bin").c_str()));
}

TEST(FileException, SystemErrorsMapToCauses) {
  const struct {
    int nErrno;
    CFileException::Cause cause;
  } cases[] = {
      {ENOENT, CFileException::fileNotFound},     {ENOTDIR, CFileException::badPath},
      {ENAMETOOLONG, CFileException::badPath},    {ELOOP, CFileException::badPath},
      {EACCES, CFileException::accessDenied},     {EPERM, CFileException::accessDenied},
      {EROFS, CFileException::accessDenied},      {EISDIR, CFileException::accessDenied},
      {EAGAIN, CFileException::sharingViolation}, {ENOSPC, CFileException::diskFull},
      {EDQUOT, CFileException::diskFull},         {EFBIG, CFileException::tooLarge},
      {EIO, CFileException::genericException},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nErrno);
    EXPECT_EQ(CFileException::OsErrorToCause(c.nErrno), c.cause);
    try {
      CFileException::ThrowOsError(c.nErrno, "/x/y");
    } catch (const CFileException& e) {
      EXPECT_EQ(e.m_cause, c.cause);
      EXPECT_EQ(e.m_lOsError, c.nErrno);
      EXPECT_EQ(e.m_strFileName, "/x/y");
    }
  }
}

TEST(FileException, EachCauseHasItsOwnTextNamingTheFile) {
  const struct {
    CFileException::Cause cause;
    const char* pszText;
  } cases[] = {
      {CFileException::genericException, "ﾌｧｲﾙ /x/y の処理中にｴﾗｰが発生しました。\n(Input/output error)"},
      {CFileException::fileNotFound, "ﾌｧｲﾙ /x/y が見つかりません。"},
      {CFileException::badPath, "ﾌｧｲﾙ名 /x/y の指定に誤りがあります。"},
      {CFileException::accessDenied, "ﾌｧｲﾙ /x/y にｱｸｾｽできません。"},
      {CFileException::sharingViolation, "ﾌｧｲﾙ /x/y は他のﾌﾟﾛｸﾞﾗﾑが使用中です。"},
      {CFileException::diskFull, "ﾃﾞｨｽｸがいっぱいのため、ﾌｧｲﾙ /x/y に書き込めません。"},
      {CFileException::tooLarge, "ﾌｧｲﾙ /x/y が大きすぎます。"},
      {CFileException::endOfFile, "ﾌｧｲﾙ /x/y が読み込みの途中で終わったか、変更されました。"},
      {CFileException::directIoRefused, "ﾌｧｲﾙ /x/y のﾌｧｲﾙｼｽﾃﾑはﾀﾞｲﾚｸﾄ I/O (O_DIRECT) に対応していません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    EXPECT_EQ(CFileException(c.cause, EIO, "/x/y").GetErrorMessage(), c.pszText);
  }
}

}  // namespace

namespace {

// Writes "<n>" into the patched stretch, for the tests of Patch.
void PatchWithMarks(char* p, void* pContext) {
  const std::string& strMarks = *static_cast<const std::string*>(pContext);
  std::memcpy(p, strMarks.data(), strMarks.size());
}

}  // namespace

TEST_F(FileTest, PatchChangesBytesInPlaceOverWhatIsGathered) {
  const std::string path = Path("patched.bin");
  std::string expected(29 * kMiB + 123, ' ');
  CFile out;
  ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
  out.Write(expected.data(), static_cast<UINT>(expected.size() - 1000));
  out.Write(expected.data(), 1000);  // gathered, not yet written back
  struct Mark {
    ULONGLONG nPos;
    std::string strBytes;
  };
  const Mark marks[] = {{0, "first"},
                        {(8 * kMiB) - 3, "across a view's edge"},
                        {17 * kMiB, std::string(3 * kMiB, 'x')},
                        {(22 * kMiB) + 1, "in a view's second half"},
                        {expected.size() - 600, "in what was gathered"},
                        {expected.size() - 4, "last"},
                        {17, "back at the start"}};
  for (const Mark& m : marks) {
    std::string strBytes = m.strBytes;
    ASSERT_TRUE(out.Patch(m.nPos, strBytes.size(), PatchWithMarks, &strBytes));
    expected.replace(m.nPos, strBytes.size(), strBytes);
  }
  out.Seek(2, CFile::begin);
  out.Write("written after", 13);
  expected.replace(2, 13, "written after");
  out.Close();
  EXPECT_TRUE(ReadWhole(path) == expected);
}

TEST_F(FileTest, PatchOfAFileCutByAnotherProgramRaisesInsteadOfCrashing) {
  struct Case {
    const char* pszName;
    off_t nCutTo;
    ULONGLONG nPatchAt;  // inside the view already made, or beyond it
  };
  const Case cases[] = {{"emptied, in the view", 0, 100'000},
                        {"cut behind the patch, in the view", 2 * kMiB, 3 * kMiB},
                        {"cut, beyond the view", 5 * kMiB, 6 * kMiB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string path = Path("cut.bin");
    CFile out;
    ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
    const std::string block(kMiB, '.');
    for (int i = 0; i < 8; ++i) out.Write(block.data(), static_cast<UINT>(block.size()));
    std::string strMark = "mark";
    ASSERT_TRUE(out.Patch(10, strMark.size(), PatchWithMarks, &strMark));
    ASSERT_EQ(::truncate(path.c_str(), c.nCutTo), 0);
    try {
      out.Patch(c.nPatchAt, strMark.size(), PatchWithMarks, &strMark);
      ADD_FAILURE() << "no exception";
    } catch (const CFileException& e) {
      EXPECT_EQ(e.m_cause, CFileException::endOfFile);
    }
    out.Abort();
  }
  // A bus error that is not a patch's still ends the program, through whatever took it before.
  EXPECT_DEATH(
      {
        CFile out;
        if (!out.Open(Path("other.bin").c_str(), kOutputMode)) ::_exit(2);
        out.Write("0123456789", 10);
        std::string strMark = "x";
        out.Patch(0, 1, PatchWithMarks, &strMark);
        ::raise(SIGBUS);
        ::_exit(0);
      },
      "");
}

TEST_F(FileTest, WritingOnAfterACutRaisesAtTheNextWriteBack) {
  const std::string path = Path("cut.bin");
  CFile out;
  ASSERT_TRUE(out.Open(path.c_str(), kOutputMode));
  const std::string block(kMiB, '.');
  out.Write(block.data(), static_cast<UINT>(block.size()));
  out.Write(block.data(), static_cast<UINT>(block.size()));
  ASSERT_EQ(::truncate(path.c_str(), kMiB / 2), 0);
  EXPECT_THROW(out.Write(block.data(), static_cast<UINT>(block.size())), CFileException);
  out.Abort();

  CFile sized;
  ASSERT_TRUE(sized.Open(path.c_str(), kOutputMode));
  sized.Write(block.data(), 1000);  // gathered
  sized.Write(block.data(), static_cast<UINT>(block.size()));
  ASSERT_EQ(::truncate(path.c_str(), 10), 0);
  sized.Seek(5 * kMiB, CFile::begin);
  try {
    sized.SetEndOfFile();
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::endOfFile);
  }
  sized.Abort();
}

TEST_F(FileTest, AnOutputThatCannotBeReadIsNotPatchedInPlace) {
  const std::string path = Path("write-only.bin");
  WriteWhole(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  EXPECT_TRUE(HeldToPermissions([&] {
    CFile out;
    if (!out.Open(path.c_str(), kOutputMode)) return false;
    out.Write("0123456789", 10);
    std::string strMark = "x";
    const BOOL bPatched = out.Patch(0, 1, PatchWithMarks, &strMark);
    out.Close();
    return !bPatched;
  }));
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(ReadWhole(path), "0123456789");
}

namespace {

// A file of 40 MiB and a page, whose parts another program has read: reading it without the
// cache (dropped behind, or direct) gives its bytes and leaves exactly those parts cached.
TEST_F(FileTest, ReadingWithoutTheCacheLeavesWhatWasCachedBeforeAndNothingElse) {
  const std::string path = Path("in.bin");
  std::string data;
  while (data.size() < 40 * kMiB) data += Source();
  data.resize(40 * kMiB + 100);
  WriteWhole(path, data);
  const struct {
    const char* pszName;
    UINT nFlags;
  } ways[] = {{"dropped behind", CFile::osDropCache}, {"direct", CFile::osNoBuffer}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.pszName);
    if (way.nFlags == CFile::osNoBuffer && !page_cache::TakesDirectIo(m_dir)) {
      GTEST_SKIP() << "the test folder's file system takes no O_DIRECT (dropping behind passed)";
    }
    ASSERT_TRUE(page_cache::Uncache(path));
    // The start, a stretch far inside (beyond any read-ahead of the start) and the partial last page.
    ASSERT_TRUE(page_cache::Touch(path, 0, kMiB));
    ASSERT_TRUE(page_cache::Touch(path, 20 * kMiB + 4096, 20 * kMiB + 69632));
    ASSERT_TRUE(page_cache::Touch(path, data.size() - 100, data.size()));
    const std::vector<bool> before = page_cache::Resident(path);
    ASSERT_EQ(std::count(before.begin(), before.end(), true), 256 + 16 + 1) << "the fixture caches what it read";

    CFile in;
    ASSERT_TRUE(in.Open(path.c_str(), CFile::modeRead | way.nFlags));
    std::string got(data.size(), '\0');
    // Pieces that start and end off the blocks, into memory off the page.
    for (size_t nAt = 0; nAt < got.size();) {
      const UINT nWant = static_cast<UINT>(std::min<size_t>(kMiB + 3, got.size() - nAt));
      const UINT nRead = in.Read(got.data() + nAt, nWant);
      ASSERT_EQ(nRead, nWant);
      nAt += nRead;
    }
    in.Close();
    EXPECT_TRUE(got == data) << "the bytes of the file";
    EXPECT_EQ(page_cache::Resident(path), before) << "cached before: kept; brought in by the read: gone";
  }
}

}  // namespace
