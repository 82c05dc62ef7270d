#include "engine/CExpectedContent.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/GenerationSettings.h"
#include "platform/files/CFileException.h"
#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/RunTime.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/ScriptedMessageSink.h"
#include "tests/support/TempDir.h"

namespace {

constexpr unsigned int kSeed = 1234;

struct Layout {
  int R = 1, P = 0, D = 1;
  bool bNumbers = false, bBreaks = false;
};

struct Case {
  const char* pszName;
  int nMode;
  int nSize;
  Layout layout;
  bool bTextOnly = false;
  size_t nInput = 0;  // repeat: the input's length
  bool bAscii = false;
};

std::string InputBytes(size_t nLength) {
  std::string strInput(nLength, '\0');
  for (size_t i = 0; i < nLength; ++i) strInput[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return strInput;
}

class ExpectedContentTest : public ::testing::Test {
 protected:
  GenerationSettings Settings(const Case& c) const {
    GenerationSettings s;
    s.m_nContentMode = c.nMode;
    s.m_chFill = ' ';
    s.m_bTextOnly = c.bTextOnly;
    s.m_bAsciiText = c.bAscii;
    s.m_nFileSize = c.nSize;
    s.m_strOutputFile = dir.Path("out.bin");
    if (c.nInput) s.m_strInputFile = dir.Write("in.bin", InputBytes(c.nInput));
    s.m_nRecordLength = c.layout.R;
    s.m_nSequencePosition = c.layout.P;
    s.m_nSequenceLength = c.layout.D;
    s.m_bSequenceNumbers = c.layout.bNumbers;
    s.m_bLineBreaks = c.layout.bBreaks;
    return s;
  }

  TempDir dir;
  ScriptedMessageSink sink;
};

std::string ReadInPieces(CExpectedContent& expected, const std::vector<size_t>& pieces) {
  std::string strBytes(expected.GetLength(), '?');
  BYTE* const p = reinterpret_cast<BYTE*>(strBytes.data());
  size_t nAt = 0;
  for (size_t i = 0; nAt < strBytes.size(); ++i) {
    const size_t nTake = std::min(pieces[i % pieces.size()], strBytes.size() - nAt);
    expected.Read(nAt, p + nAt, nTake);
    nAt += nTake;
  }
  return strBytes;
}

size_t FirstDifference(const std::string& a, const std::string& b) {
  return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

TEST_F(ExpectedContentTest, EqualsWhatTheBuilderWritesReadInAnyPieces) {
  // Sizes and records fall across the 64 KiB blocks, the file layer's 256 KiB windows and the
  // end of the file, where numbers and line breaks are cut.
  const Case cases[] = {
      {"fill, no records", ContentFillCharacter, 200'001, {}},
      {"undefined reads as zeros", ContentUndefined, 70'000, {}},
      {"undefined with numbers", ContentUndefined, 100'003, {10, 2, 3, true, false}},
      {"random", ContentRandom, 300'007, {}},
      {"random text only", ContentRandom, 300'007, {}, true},
      {"random text only in 78-byte lines", ContentRandom, 1'000'003, {78, 72, 6, true, true}, true},
      {"repeat of 10 bytes", ContentRepeatInput, 100'025, {}, false, 10},
      {"repeat of 65,537 bytes", ContentRepeatInput, 300'000, {}, false, 65'537},
      {"repeat of an input longer than a MiB", ContentRepeatInput, 3'500'000, {}, false, 1'500'001},
      {"repeat with line breaks", ContentRepeatInput, 262'147, {5, 0, 1, false, true}, false, 10},
      {"fill, both records", ContentFillCharacter, 2'500'000, {78, 72, 6, true, true}},
      {"records longer than a block", ContentFillCharacter, 1'300'007, {65'537, 65'000, 537, true, true}},
      {"R = 1 both, numbers wrap every ten", ContentFillCharacter, 300'001, {1, 0, 1, true, true}},
      {"numbers wrap after all nines", ContentFillCharacter, 3 * 1001 + 2, {3, 0, 3, true, false}},
      {"widest number", ContentFillCharacter, 700'001, {32'767, 0, 32'767, true, false}},
      {"cut inside a number", ContentFillCharacter, 27, {10, 2, 3, true, true}},
      {"cut before a number", ContentFillCharacter, 25, {10, 2, 3, true, true}},
      {"lone CR at the end", ContentFillCharacter, 11, {10, 2, 3, true, true}},
      {"line breaks ignore P and D", ContentRandom, 14, {4, 9, 9, false, true}},
      {"ASCII text", ContentRandom, 300'007, {}, false, 0, true},
      {"ASCII text in 78-byte records", ContentRandom, 1'000'003, {78, 72, 6, true, true}, false, 0, true},
  };
  const std::vector<std::vector<size_t>> pieceSizes = {{~size_t{0}}, {65'536}, {65'535, 1, 131'073}, {7, 1 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const GenerationSettings s = Settings(c);
    const std::string strBuilt = BuiltFile(s, kSeed);
    ASSERT_EQ(strBuilt.size(), static_cast<size_t>(c.nSize));
    CExpectedContent expected(s, kSeed);
    for (const std::vector<size_t>& pieces : pieceSizes) {
      SCOPED_TRACE(testing::Message() << "pieces of " << pieces.front());
      const std::string strExpected = ReadInPieces(expected, pieces);
      EXPECT_TRUE(strExpected == strBuilt) << "first difference at " << FirstDifference(strExpected, strBuilt);
    }
  }
}

TEST_F(ExpectedContentTest, ReadsBackwardsAndFarAheadGiveTheSameBytes) {
  for (const bool bTextOnly : {false, true}) {
    SCOPED_TRACE(bTextOnly);
    Case c{"random", ContentRandom, 1'000'000, {78, 72, 6, true, true}, bTextOnly};
    const GenerationSettings s = Settings(c);
    const std::string strBuilt = BuiltFile(s, kSeed);
    CExpectedContent expected(s, kSeed);
    struct Stretch {
      ULONGLONG nOffset;
      size_t nCount;
    };
    const Stretch stretches[] = {{900'000, 100'000}, {65'535, 2}, {0, 10}, {500'000, 70'000}, {499'999, 3}};
    for (const Stretch& stretch : stretches) {
      SCOPED_TRACE(stretch.nOffset);
      std::string strPart(stretch.nCount, '?');
      expected.Read(stretch.nOffset, reinterpret_cast<BYTE*>(strPart.data()), stretch.nCount);
      EXPECT_TRUE(strPart == strBuilt.substr(stretch.nOffset, stretch.nCount));
    }
  }
}

// Text of more than a megabyte is drawn ahead on other threads where the level draws slower than
// bytes move between processors, as AVX2 does: the builder's batches and the expected content's
// blocks, drawn ahead as verify asks, hold one thread's FillText byte for byte, read in order,
// backwards (drawn again from the seed) and far ahead.
TEST_F(ExpectedContentTest, TextDrawnAheadOnOtherThreadsIsOneThreadsStream) {
  using Kernels = CRandomStream::Kernels;
  struct AtAvx2 {
    AtAvx2() {
      CRandomStream::LimitBest(Kernels::Avx2);
      crt::UseKernels(Kernels::Avx2);
    }
    ~AtAvx2() {
      CRandomStream::LimitBest(Kernels::Best);
      crt::UseKernels(Kernels::Best);
    }
  } atAvx2;
  constexpr int kSize = 3'500'007;  // ends inside a block of the fourth batch
  CRandomStream reference(Kernels::Portable);
  reference.Seed(kSeed);
  std::string strText(kSize, '?');
  reference.FillText(reinterpret_cast<BYTE*>(strText.data()), strText.size());
  for (const bool bRecords : {false, true}) {
    SCOPED_TRACE(bRecords ? "in 78-byte lines" : "no records");
    const Case c{"text", ContentRandom, kSize, bRecords ? Layout{78, 72, 6, true, true} : Layout{}, true};
    const GenerationSettings s = Settings(c);
    const std::string strBuilt = BuiltFile(s, kSeed);
    if (!bRecords) {
      EXPECT_TRUE(strBuilt == strText) << "first difference at " << FirstDifference(strBuilt, strText);
    }
    CExpectedContent expected(s, kSeed);
    expected.DrawTextAhead();
    for (const std::vector<size_t>& pieces : std::vector<std::vector<size_t>>{{65'536}, {7, 1 << 20, 65'535}}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << pieces.front());
      const std::string strExpected = ReadInPieces(expected, pieces);
      EXPECT_TRUE(strExpected == strBuilt) << "first difference at " << FirstDifference(strExpected, strBuilt);
    }
    for (const ULONGLONG nOffset : {3'400'000ull, 10ull, 2'097'150ull, 3'499'000ull}) {
      SCOPED_TRACE(nOffset);
      std::string strPart(1000, '?');
      expected.Read(nOffset, reinterpret_cast<BYTE*>(strPart.data()), strPart.size());
      EXPECT_TRUE(strPart == strBuilt.substr(nOffset, strPart.size()));
    }
  }
}

TEST_F(ExpectedContentTest, NumbersFarIntoAHugeFileAndWiderThanSixtyFourBits) {
  struct Far {
    int R, D;
    ULONGLONG nRecord;  // counting from 0
    const char* pszNumber;
  };
  const Far cases[] = {
      {30, 25, 9'999'999'999'999, "0000000000010000000000000"},
      {10, 3, 999, "000"},
      {10, 3, 1'000, "001"},
      {32'767, 20, 100'000'000'000'000, "00000100000000000001"},
  };
  for (const Far& far : cases) {
    SCOPED_TRACE(far.pszNumber);
    Case c{"far", ContentFillCharacter, 0, {far.R, 0, far.D, true, true}};
    const ULONGLONG nStride = static_cast<ULONGLONG>(far.R) + 2;
    GenerationSettings s = Settings(c);
    s.m_nFileSize = LONGLONG{1} << 62;
    CExpectedContent expected(s, kSeed);
    const ULONGLONG nStart = far.nRecord * nStride;
    std::string strRecord(static_cast<size_t>(nStride), '?');
    expected.Read(nStart, reinterpret_cast<BYTE*>(strRecord.data()), strRecord.size());
    EXPECT_EQ(strRecord.substr(0, static_cast<size_t>(far.D)), far.pszNumber);
    EXPECT_EQ(strRecord.substr(static_cast<size_t>(far.R)), "\r\n");
    EXPECT_EQ(expected.RecordAt(nStart + 5).nRecord, far.nRecord + 1);
    EXPECT_EQ(expected.RecordAt(nStart + 5).nOffset, 5u);
    EXPECT_EQ(expected.RecordAt(nStart + nStride - 1).nOffset, nStride - 1) << "the LF belongs to its record";
  }
}

TEST_F(ExpectedContentTest, InputThatCannotBeReadOrIsEmptyIsAFileError) {
  for (const bool bEmpty : {false, true}) {
    SCOPED_TRACE(bEmpty);
    Case c{"repeat", ContentRepeatInput, 100, {}};
    GenerationSettings s = Settings(c);
    s.m_strInputFile = bEmpty ? dir.Write("empty.bin", "") : dir.Path("gone.bin");
    try {
      CExpectedContent expected(s, kSeed);
      ADD_FAILURE() << "no exception";
    } catch (const CFileException& e) {
      EXPECT_EQ(e.m_strFileName, s.m_strInputFile);
    }
  }
}

}  // namespace
