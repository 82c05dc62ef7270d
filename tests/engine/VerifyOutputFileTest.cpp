#include "engine/VerifyOutputFile.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "engine/BuildOutputFile.h"
#include "platform/files/CFileException.h"
#include "platform/runtime/RunTime.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/RecordingApp.h"
#include "tests/support/RecordingMeter.h"
#include "tests/support/ScriptedMessageSink.h"
#include "tests/support/TempDir.h"

namespace {

constexpr unsigned int kSeed = 99;

class VerifyOutputFileTest : public ::testing::Test {
 protected:
  // Text-only random content in numbered 78-byte lines: neighbouring bytes rarely repeat, so a
  // byte lost or gained shows where it happened.
  GenerationSettings Settings(int nMode, int nSize) const {
    GenerationSettings s;
    s.m_nContentMode = nMode;
    s.m_bTextOnly = TRUE;
    s.m_chFill = '.';
    s.m_nFileSize = nSize;
    s.m_strOutputFile = dir.Path("out.bin");
    s.m_nRecordLength = 78;
    s.m_nSequencePosition = 72;
    s.m_nSequenceLength = 6;
    s.m_bSequenceNumbers = TRUE;
    s.m_bLineBreaks = TRUE;
    return s;
  }
  VerifyResult Verify(const GenerationSettings& s, unsigned int nSeed = kSeed) {
    return VerifyOutputFile(s, nSeed, meter);
  }

  TempDir dir;
  ScriptedMessageSink sink;
  RecordingMeter meter;
};

TEST_F(VerifyOutputFileTest, FilesOfEveryModeAndLayoutAreTheSame) {
  struct Case {
    const char* pszName;
    int nMode;
    int nSize;
    bool bTextOnly, bNumbers, bBreaks;
  };
  const Case cases[] = {
      {"fill", ContentFillCharacter, 3'000'001, false, false, false},
      {"fill with records", ContentFillCharacter, 3'000'001, false, true, true},
      {"random", ContentRandom, 2'100'000, false, false, false},
      {"random text only with line breaks", ContentRandom, 2'100'000, true, false, true},
      {"repeat with numbers", ContentRepeatInput, 1'500'000, false, true, false},
      {"empty", ContentFillCharacter, 0, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    GenerationSettings s = Settings(c.nMode, c.nSize);
    s.m_bTextOnly = c.bTextOnly;
    s.m_bSequenceNumbers = c.bNumbers;
    s.m_bLineBreaks = c.bBreaks;
    if (c.nMode == ContentRepeatInput) s.m_strInputFile = dir.Write("in.bin", "0123456789abcdefghijklmnopq");
    BuiltFile(s, kSeed);
    meter = RecordingMeter();
    const VerifyResult result = Verify(s);
    EXPECT_EQ(result.m_outcome, VerifyResult::Same);
    EXPECT_TRUE(result.m_bContentCompared);
    EXPECT_EQ(meter.calls.back(), "destroy");
    EXPECT_NE(std::find(meter.calls.begin(), meter.calls.end(), "percent 100"), meter.calls.end());
  }
}

// The first offset at or after nFrom where a and b differ.
ULONGLONG FirstDifference(const std::string& a, const std::string& b, size_t nFrom) {
  const size_t n = std::min(a.size(), b.size());
  while (nFrom < n && a[nFrom] == b[nFrom]) ++nFrom;
  return nFrom;
}

TEST_F(VerifyOutputFileTest, FirstDifferenceIsFoundWithItsRecordAndBytes) {
  const GenerationSettings s = Settings(ContentRandom, 1'000'000);
  const std::string strGood = BuiltFile(s, kSeed);
  struct Case {
    const char* pszName;
    std::string strFile;
    size_t nFrom;
  };
  std::string strChanged = strGood;
  strChanged[500'005] = static_cast<char>(strChanged[500'005] ^ 0x40);
  std::string strMissing = strGood;
  strMissing.erase(300'000, 1);
  std::string strAdded = strGood;
  strAdded.insert(700'000, 1, '\x01');
  const Case cases[] = {
      {"one byte changed", strChanged, 500'005},
      {"one byte missing", strMissing, 300'000},
      {"one byte added", strAdded, 700'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    dir.Write("out.bin", c.strFile);
    const VerifyResult result = Verify(s);
    const ULONGLONG nAt = FirstDifference(strGood, c.strFile, c.nFrom);
    ASSERT_EQ(result.m_outcome, VerifyResult::ByteDiffers);
    EXPECT_EQ(result.m_nOffset, nAt);
    EXPECT_EQ(result.m_chExpected, static_cast<BYTE>(strGood[nAt]));
    EXPECT_EQ(result.m_chFound, static_cast<BYTE>(c.strFile[nAt]));
    EXPECT_TRUE(result.m_bRecords);
    EXPECT_EQ(result.m_nRecord, nAt / 80 + 1);
    EXPECT_EQ(result.m_nRecordOffset, nAt % 80);
  }
}

// A short input without records is compared against the input laid out in memory, in runs that
// end inside a read piece and wrap the input at any offset: a byte changed at either side of the
// ends of runs and pieces is still found, with the byte expected there.
TEST_F(VerifyOutputFileTest, RepeatOfAShortInputFindsAChangeAtEveryEdge) {
  constexpr int kSize = 3 * 1'048'576 + 7;
  for (const std::string& strInput : {std::string("0123456789"), std::string("0123456789abcdefghijklmnopq")}) {
    GenerationSettings s = Settings(ContentRepeatInput, kSize);
    s.m_bSequenceNumbers = s.m_bLineBreaks = FALSE;
    s.m_strInputFile = dir.Write("in.bin", strInput);
    const std::string strGood = BuiltFile(s, kSeed);
    ASSERT_EQ(strGood.size(), static_cast<size_t>(kSize));
    for (size_t n = 0; n < strGood.size(); n += 100'003) ASSERT_EQ(strGood[n], strInput[n % strInput.size()]);
    EXPECT_EQ(Verify(s).m_outcome, VerifyResult::Same);
    for (const size_t nAt :
         {size_t{0}, size_t{1}, size_t{262'143}, size_t{262'144}, size_t{262'150}, size_t{262'169}, size_t{262'170},
          size_t{524'300}, size_t{1'048'575}, size_t{1'048'576}, size_t{2'097'153}, strGood.size() - 1}) {
      SCOPED_TRACE(strInput.size());
      SCOPED_TRACE(nAt);
      std::string strChanged = strGood;
      strChanged[nAt] = '#';
      dir.Write("out.bin", strChanged);
      const VerifyResult result = Verify(s);
      ASSERT_EQ(result.m_outcome, VerifyResult::ByteDiffers);
      EXPECT_EQ(result.m_nOffset, nAt);
      EXPECT_EQ(result.m_chExpected, static_cast<BYTE>(strInput[nAt % strInput.size()]));
      EXPECT_EQ(result.m_chFound, static_cast<BYTE>('#'));
      EXPECT_FALSE(result.m_bRecords);
    }
  }
}

TEST_F(VerifyOutputFileTest, AnotherSeedDiffersAtItsFirstDifferentByte) {
  GenerationSettings s = Settings(ContentRandom, 200'000);
  s.m_bSequenceNumbers = s.m_bLineBreaks = FALSE;
  const std::string strSeed = BuiltFile(s, kSeed);
  RecordingMeter other;
  RecordingApp app;
  ASSERT_EQ(BuildOutputFile(s, other, app, crt::ProcessStream(), kSeed + 1).GetKind(), CBuildOutcome::Completed);
  const std::string strOther = TempDir::Read(s.m_strOutputFile);
  const VerifyResult result = Verify(s);
  ASSERT_EQ(result.m_outcome, VerifyResult::ByteDiffers);
  EXPECT_EQ(result.m_nOffset, FirstDifference(strSeed, strOther, 0));
  EXPECT_FALSE(result.m_bRecords);
  EXPECT_EQ(Verify(s, kSeed + 1).m_outcome, VerifyResult::Same);
}

TEST_F(VerifyOutputFileTest, LengthsDifferWhenEveryCommonByteMatches) {
  const GenerationSettings s = Settings(ContentFillCharacter, 100'000);
  const std::string strGood = BuiltFile(s, kSeed);
  for (const std::string& strFile : {strGood.substr(0, 99'999), strGood + strGood.substr(0, 1), std::string()}) {
    SCOPED_TRACE(strFile.size());
    dir.Write("out.bin", strFile);
    const VerifyResult result = Verify(s);
    EXPECT_EQ(result.m_outcome, VerifyResult::LengthDiffers);
    EXPECT_EQ(result.m_nFoundLength, strFile.size());
  }
}

TEST_F(VerifyOutputFileTest, UndefinedContentComparesTheLengthOnly) {
  GenerationSettings s = Settings(ContentUndefined, 5000);
  s.m_bSequenceNumbers = s.m_bLineBreaks = FALSE;
  dir.Write("out.bin", std::string(5000, 'x'));
  VerifyResult result = Verify(s);
  EXPECT_EQ(result.m_outcome, VerifyResult::Same);
  EXPECT_FALSE(result.m_bContentCompared);
  EXPECT_TRUE(meter.calls.empty()) << "nothing is read, so nothing shows progress";
  dir.Write("out.bin", std::string(4999, '\0'));
  result = Verify(s);
  EXPECT_EQ(result.m_outcome, VerifyResult::LengthDiffers);
  EXPECT_EQ(result.m_nFoundLength, 4999u);
}

// Numbered 78-byte lines over undefined content: record k is 72 undefined bytes, six digits, CR LF.
TEST_F(VerifyOutputFileTest, RecordsOverUndefinedContentAreComparedAndTheContentIsNot) {
  const GenerationSettings s = Settings(ContentUndefined, 100'000);
  const std::string strGood = BuiltFile(s, kSeed);
  ASSERT_EQ(strGood.substr(72, 8), "000001\r\n");
  struct Case {
    const char* pszName;
    size_t nAt;  // the byte changed
    BYTE chTo;
    bool bDiffers;
  };
  const Case cases[] = {
      {"content, first byte", 0, 'x', false},
      {"content to 0xFF", 80 * 500 + 3, 0xFF, false},
      {"content, last before a number", 80 * 1249 + 71, 0x01, false},
      {"a digit", 80 * 700 + 77, '9', true},
      {"the first digit", 72, '1', true},
      {"a CR", 80 * 3 + 78, '\n', true},
      {"the last LF", 99'999, '\0', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::string strFile = strGood;
    strFile[c.nAt] = static_cast<char>(c.chTo);
    dir.Write("out.bin", strFile);
    const VerifyResult result = Verify(s);
    EXPECT_FALSE(result.m_bContentCompared);
    if (!c.bDiffers) {
      EXPECT_EQ(result.m_outcome, VerifyResult::Same);
      continue;
    }
    ASSERT_EQ(result.m_outcome, VerifyResult::ByteDiffers);
    EXPECT_EQ(result.m_nOffset, c.nAt);
    EXPECT_EQ(result.m_chExpected, static_cast<BYTE>(strGood[c.nAt]));
    EXPECT_EQ(result.m_chFound, c.chTo);
    EXPECT_EQ(result.m_nRecord, c.nAt / 80 + 1);
    EXPECT_EQ(result.m_nRecordOffset, c.nAt % 80);
  }
  dir.Write("out.bin", strGood.substr(0, 99'990));
  EXPECT_EQ(Verify(s).m_outcome, VerifyResult::LengthDiffers);
}

TEST_F(VerifyOutputFileTest, FileThatCannotBeReadIsAFileErrorNamingIt) {
  const struct {
    std::string strPath;
    CFileException::Cause cause;
  } cases[] = {{dir.Path("missing.bin"), CFileException::fileNotFound},
               {dir.Root().string(), CFileException::accessDenied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strPath);
    GenerationSettings s = Settings(ContentFillCharacter, 10);
    s.m_strOutputFile = c.strPath;
    const VerifyResult result = Verify(s);
    EXPECT_EQ(result.m_outcome, VerifyResult::FileError);
    EXPECT_EQ(result.m_error.m_cause, c.cause);
    EXPECT_NE(result.m_error.m_lOsError, 0);
    EXPECT_EQ(result.m_error.m_strFileName, c.strPath);
  }
}

TEST_F(VerifyOutputFileTest, CancelEndsTheComparison) {
  const GenerationSettings s = Settings(ContentFillCharacter, 8 << 20);
  BuiltFile(s, kSeed);
  meter.CancelAtActingStep(2);
  EXPECT_EQ(Verify(s).m_outcome, VerifyResult::Cancelled);
  EXPECT_EQ(meter.calls.back(), "destroy");
}

}  // namespace
