#include "engine/WriteOutputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "engine/BuildOutputFile.h"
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
    return WriteOutputStream(s, static_cast<ULONGLONG>(s.m_nFileSize), 5, meter);
  }

  TempDir dir;
  ScriptedMessageSink sink;
};

TEST_F(WriteOutputStreamTest, WritesWhatTheFileHoldsAsOnePass) {
  const GenerationSettings s = Settings();
  RecordingMeter builder;
  RecordingApp app;
  ASSERT_TRUE(BuildOutputFile(s, builder, app, 5u));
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
  const Piece pieces[] = {{ContentFillCharacter, 'A', 20000}, {ContentUndefined, 0, 4097},
                          {ContentFillCharacter, 'B', 12345}, {ContentFillCharacter, 'A', 12712}};
  std::string strExpected;
  BOOL bWritten = TRUE;
  for (const Piece& piece : pieces) {
    GenerationSettings s;
    s.m_nContentMode = piece.nMode;
    s.m_chFill = piece.chFill;
    s.m_nFileSize = piece.nSize;
    RecordingMeter meter;
    bWritten = bWritten && WriteOutputStream(s, static_cast<ULONGLONG>(piece.nSize), 1, meter);
    strExpected.append(static_cast<size_t>(piece.nSize), piece.chFill);
  }
  dup2(fdSaved, STDOUT_FILENO);
  close(fdSaved);
  EXPECT_TRUE(bWritten);
  std::string strRead;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) strRead.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_EQ(strRead.size(), strExpected.size());
  EXPECT_TRUE(strRead == strExpected);
}

}  // namespace
