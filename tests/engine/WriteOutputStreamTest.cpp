#include "engine/WriteOutputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/BuildOutputFile.h"
#include "platform/runtime/RunTime.h"
#include "tests/support/RecordingApp.h"
#include "tests/support/RecordingMeter.h"
#include "tests/support/ScriptedMessageSink.h"
#include "tests/support/TempDir.h"

namespace {

// Standard output goes to a file of the test's while a stream is written; nothing else may
// write there meanwhile, so the checks come after it is back.
class StandardOutputToFile {
 public:
  explicit StandardOutputToFile(const std::string& strPath) : m_fdSaved(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~StandardOutputToFile() {
    dup2(m_fdSaved, STDOUT_FILENO);
    close(m_fdSaved);
  }

 private:
  int m_fdSaved;
};

class WriteOutputStreamTest : public ::testing::Test {
 protected:
  GenerationSettings Settings() const {
    GenerationSettings s;
    s.m_nContentMode = ContentRandom;
    s.m_bTextOnly = TRUE;
    s.m_nFileSize = 3'000'000;
    s.m_strOutputFile = dir.Path("file.bin");
    s.m_bLineBreaks = TRUE;
    s.m_nRecordLength = 100;
    return s;
  }
  BOOL Stream(const GenerationSettings& s, RecordingMeter& meter) {
    StandardOutputToFile redirect(dir.Path("stream.bin"));
    return WriteOutputStream(s, 5, meter).IsCompleted();
  }

  TempDir dir;
  ScriptedMessageSink sink;
};

// nLength bytes that differ from those of other lengths, and an input of them repeated to nSize.
std::string InputOf(size_t nLength) {
  std::string strInput(nLength, '\0');
  for (size_t i = 0; i < nLength; ++i) strInput[i] = static_cast<char>((i * 131 + nLength) % 251);
  return strInput;
}
std::string Repeated(const std::string& strInput, size_t nSize) {
  std::string strBytes;
  while (strBytes.size() < nSize) strBytes += strInput;
  strBytes.resize(nSize);
  return strBytes;
}

GenerationSettings RepeatOf(const std::string& strInput) {
  GenerationSettings s;
  s.m_nContentMode = ContentRepeatInput;
  s.m_strInputFile = strInput;
  return s;
}

// Everything a reader gets from fd until the writing end closes; fd is closed then.
std::string ReadToEnd(int fd) {
  std::string strRead;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) strRead.append(buffer, static_cast<size_t>(n));
  close(fd);
  return strRead;
}

// What a stream into a pipe gives a reader that takes it as it comes.
std::string StreamIntoPipe(GenerationSettings s, ULONGLONG nSize) {
  s.m_nFileSize = static_cast<LONGLONG>(nSize);
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::string strRead;
  std::thread reader([&] { strRead = ReadToEnd(fds[0]); });
  const int fdSaved = dup(STDOUT_FILENO);
  std::fflush(stdout);
  dup2(fds[1], STDOUT_FILENO);
  close(fds[1]);
  RecordingMeter meter;
  const BOOL bWritten = WriteOutputStream(s, 1, meter).IsCompleted();
  dup2(fdSaved, STDOUT_FILENO);
  close(fdSaved);
  reader.join();
  EXPECT_TRUE(bWritten);
  return strRead;
}

// A short input is lent to a pipe from where it lies laid out, in runs that wrap at the end of
// the layout; one over 1 MiB, and any input into a file, is copied. Either way the stream is the
// input over and over, to a size that ends inside the input and inside a page.
TEST_F(WriteOutputStreamTest, RepeatedInputIsTheInputOverAndOverAtEveryLength) {
  constexpr size_t kSize = (size_t{3} << 20) + 7;
  for (const size_t nLength :
       {size_t{1}, size_t{10}, size_t{27}, size_t{65537}, size_t{1} << 20, (size_t{1} << 20) + 1}) {
    SCOPED_TRACE(testing::Message() << nLength << "-byte input");
    const std::string strInput = InputOf(nLength);
    const std::string strExpected = Repeated(strInput, kSize);
    GenerationSettings s = RepeatOf(dir.Write("in.bin", strInput));
    EXPECT_TRUE(StreamIntoPipe(s, kSize) == strExpected) << "into a pipe";
    s.m_nFileSize = static_cast<LONGLONG>(kSize);
    RecordingMeter meter;
    {
      StandardOutputToFile redirect(dir.Path("stream.bin"));
      EXPECT_TRUE(WriteOutputStream(s, 1, meter).IsCompleted());
    }
    EXPECT_TRUE(TempDir::Read(dir.Path("stream.bin")) == strExpected) << "into a file";
  }
}

TEST_F(WriteOutputStreamTest, WritesWhatTheFileHoldsAsOnePass) {
  const GenerationSettings s = Settings();
  RecordingMeter builder;
  RecordingApp app;
  ASSERT_EQ(BuildOutputFile(s, builder, app, crt::ProcessStream(), 5u).GetKind(), CBuildOutcome::Completed);
  RecordingMeter meter;
  EXPECT_TRUE(Stream(s, meter));
  EXPECT_TRUE(TempDir::Read(dir.Path("stream.bin")) == TempDir::Read(s.m_strOutputFile));
  EXPECT_EQ(meter.calls.front(), "create 3000000");
  EXPECT_EQ(meter.calls[1], "caption ﾌｧｲﾙの内容を設定中です...");
  EXPECT_EQ(meter.calls.back(), "destroy");
  EXPECT_EQ(meter.calls[meter.calls.size() - 3], "percent 100");
}

TEST_F(WriteOutputStreamTest, CancelStopsBeforeTheNextPiece) {
  RecordingMeter meter;
  meter.CancelAtActingStep(2);
  EXPECT_FALSE(Stream(Settings(), meter));
  ASSERT_EQ(meter.actedAt.size(), 2u);
  EXPECT_EQ(TempDir::Read(dir.Path("stream.bin")).size(), static_cast<size_t>(meter.actedAt[1]))
      << "the pieces before the cancel, and none after it";
  EXPECT_EQ(meter.calls.back(), "destroy");
}

// Each stream of one byte goes into a pipe nobody reads until all have ended: a pipe holds lent
// pages, not copies, so a block written again or reused for another byte would show in the
// earlier streams' bytes.
TEST_F(WriteOutputStreamTest, PagesLentToAPipeNeverChange) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int fdSaved = dup(STDOUT_FILENO);
  std::fflush(stdout);
  dup2(fds[1], STDOUT_FILENO);
  close(fds[1]);
  struct Piece {
    int nMode;
    char chFill;
    int nSize;
  };
  // Lengths that end inside a page; 49,154 bytes in all, within the smallest pipe.
  const Piece pieces[] = {{ContentFillCharacter, 'A', 20000},
                          {ContentUndefined, 0, 4097},
                          {ContentFillCharacter, 'B', 12345},
                          {ContentFillCharacter, 'A', 12712}};
  std::string strExpected;
  BOOL bWritten = TRUE;
  for (const Piece& piece : pieces) {
    GenerationSettings s;
    s.m_nContentMode = piece.nMode;
    s.m_chFill = piece.chFill;
    s.m_nFileSize = piece.nSize;
    RecordingMeter meter;
    bWritten = bWritten && WriteOutputStream(s, 1, meter).IsCompleted();
    strExpected.append(static_cast<size_t>(piece.nSize), piece.chFill);
  }
  dup2(fdSaved, STDOUT_FILENO);
  close(fdSaved);
  EXPECT_TRUE(bWritten);
  const std::string strRead = ReadToEnd(fds[0]);
  EXPECT_EQ(strRead.size(), strExpected.size());
  EXPECT_TRUE(strRead == strExpected);
}

// The same for the pages of repeated inputs: each run lays its input out anew, and memory the
// last run gave back would be written again if it were kept for reuse.
TEST_F(WriteOutputStreamTest, PagesOfARepeatedInputLentToAPipeNeverChange) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Some 170 pages in all: the pipe holds them only widened.
  if (fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) < (1 << 20)) {
    close(fds[0]);
    close(fds[1]);
    GTEST_SKIP() << "a pipe cannot hold 1 MiB here";
  }
  const int fdSaved = dup(STDOUT_FILENO);
  std::fflush(stdout);
  dup2(fds[1], STDOUT_FILENO);
  close(fds[1]);
  const std::string inputs[] = {"abcdefghij", "ABCDEFGHIJ", InputOf(27)};
  const size_t sizes[] = {300000, 300000, 100001};
  std::string strExpected;
  BOOL bWritten = TRUE;
  for (size_t i = 0; i < std::size(inputs); ++i) {
    RecordingMeter meter;
    GenerationSettings s = RepeatOf(dir.Write("in" + std::to_string(i) + ".bin", inputs[i]));
    s.m_nFileSize = static_cast<LONGLONG>(sizes[i]);
    bWritten = bWritten && WriteOutputStream(s, 1, meter).IsCompleted();
    strExpected += Repeated(inputs[i], sizes[i]);
  }
  dup2(fdSaved, STDOUT_FILENO);
  close(fdSaved);
  EXPECT_TRUE(bWritten);
  const std::string strRead = ReadToEnd(fds[0]);
  EXPECT_EQ(strRead.size(), strExpected.size());
  EXPECT_TRUE(strRead == strExpected);
}

}  // namespace
