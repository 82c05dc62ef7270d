#include "engine/CShapedRandom.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/CExpectedContent.h"
#include "engine/GenerationSettings.h"
#include "engine/VerifyOutputFile.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/ContentMeter.h"
#include "tests/support/RecordingMeter.h"
#include "tests/support/ScriptedMessageSink.h"
#include "tests/support/TempDir.h"

namespace {

constexpr unsigned int kSeed = 4242;
// A level this processor lacks is the best one below it.
constexpr CRandomStream::Kernels kLevels[] = {CRandomStream::Kernels::Avx512, CRandomStream::Kernels::Avx2,
                                              CRandomStream::Kernels::Ssse3, CRandomStream::Kernels::Portable};

struct Shape {
  double nCompress = 0;
  double nDedupe = 0;
  int nUnit = 4096;
  bool bZeros = false;
};

class ShapedRandomTest : public ::testing::Test {
 protected:
  GenerationSettings Settings(const Shape& shape, int nSize) const {
    GenerationSettings s;
    s.m_nContentMode = ContentRandom;
    s.m_nFileSize = nSize;
    s.m_strOutputFile = dir.Path("out.bin");
    s.m_dCompressRatio = shape.nCompress;
    s.m_dDedupeRatio = shape.nDedupe;
    s.m_nDedupeUnit = shape.nUnit;
    s.m_bCompressWithZeros = shape.bZeros;
    return s;
  }

  TempDir dir;
  ScriptedMessageSink sink;
};

CContentMeter::Ratios Measure(const std::string& strBytes, size_t nUnit, bool bCompress = true) {
  CContentMeter meter(nUnit, bCompress);
  for (size_t i = 0; i < strBytes.size(); i += 1 << 20) {
    meter.Add(strBytes.data() + i, std::min<size_t>(1 << 20, strBytes.size() - i));
  }
  return meter.Finish();
}

TEST_F(ShapedRandomTest, EveryCompressorAndEveryPageAloneReachTheRatioAskedFor) {
  struct Case {
    const char* pszName;
    Shape shape;
  };
  const Case cases[] = {
      {"1", {1}},
      {"1.5", {1.5}},
      {"2", {2}},
      {"3", {3}},
      {"5", {5}},
      {"10", {10}},
      {"3.5 with zeros", {3.5, 0, 4096, true}},
      {"10 with zeros", {10, 0, 4096, true}},
      {"4 in 512-byte units", {4, 2, 512}},  // a page of eight units, each compressing alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const CContentMeter::Ratios r = Measure(BuiltFile(Settings(c.shape, 4 << 20), kSeed), 4096);
    const double nRatio = c.shape.nCompress;
    const double nLowest = nRatio == 1 ? 0.95 : 0.9 * nRatio;
    const double nHighest = nRatio == 1 ? 1.01 : 1.1 * nRatio;
    // With repeated units a whole-stream compressor finds the repeats as well: more than asked.
    const double nStreamHighest = c.shape.nDedupe > 0 ? 1e9 : nHighest;
    for (const auto& [pszCompressor, nSeen] : {std::pair{"zstd -3", r.zstd}, {"lz4 -1", r.lz4}, {"gzip -6", r.gzip}}) {
      EXPECT_GE(nSeen, nLowest) << pszCompressor;
      EXPECT_LE(nSeen, nStreamHighest) << pszCompressor;
    }
    EXPECT_GE(r.zstdPages, nLowest) << "zstd -3 of each 4 KiB page";
    EXPECT_LE(r.zstdPages, nHighest) << "zstd -3 of each 4 KiB page";
  }
}

TEST_F(ShapedRandomTest, OneBlockInDIsDistinctAndTheNewOnesComeAllOverTheFile) {
  struct Case {
    double nDedupe;
    int nUnit;
    double nCompress;
  };
  const Case cases[] = {{1.5, 4096, 0}, {2, 4096, 3}, {4, 512, 0}, {10, 4096, 2}, {2.5, 65536, 0}, {4, 1 << 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("D " + std::to_string(c.nDedupe) + ", unit " + std::to_string(c.nUnit));
    // 1,024 units of the file, the last one cut.
    const int nSize = std::min(1024 * c.nUnit - 1000, 256 << 20);
    const std::string strFile = BuiltFile(Settings({c.nCompress, c.nDedupe, c.nUnit}, nSize), kSeed);
    const size_t nUnit = static_cast<size_t>(c.nUnit);
    const CContentMeter::Ratios r = Measure(strFile, nUnit, false);
    const double nShare = static_cast<double>(r.nDistinct) / static_cast<double>(r.nBlocks);
    EXPECT_NEAR(nShare, 1 / c.nDedupe, 0.02 / c.nDedupe) << r.nDistinct << " of " << r.nBlocks;

    // Where each content first appears, and how far back its repeats reach.
    std::map<std::string, size_t> first;
    std::vector<size_t> newPerQuarter(4);
    size_t nFarRepeats = 0;
    const size_t nBlocks = strFile.size() / nUnit;
    for (size_t i = 0; i < nBlocks; ++i) {
      const auto [it, bNew] = first.emplace(strFile.substr(i * nUnit, nUnit), i);
      if (bNew) ++newPerQuarter[i * 4 / nBlocks];
      if (!bNew && i - it->second > nBlocks / 4) ++nFarRepeats;
    }
    for (size_t nNew : newPerQuarter) EXPECT_NEAR(nNew, first.size() / 4.0, first.size() / 40.0 + 1);
    EXPECT_GT(nFarRepeats, (nBlocks - first.size()) / 4) << "repeats of contents far back, not only the last ones";
  }
}

// The dedupe ratio holds at every unit and compression ratio that is let through: the blocks a
// hash finds distinct are the ones counted, the cut last one among them; what is refused (a
// 512-byte unit at 100:1 holds one random byte) would not hold.
TEST_F(ShapedRandomTest, EveryUnitAndRatioLetThroughHasTheDistinctBlocksCounted) {
  size_t nRefused = 0;
  for (const int nUnit : {512, 1024, 2048, 4096, 16384}) {
    for (const double nCompress : {0.0, 3.0, 20.0, 44.5, 45.0, 66.0, 70.0, 87.0, 100.0}) {
      SCOPED_TRACE(testing::Message() << "unit " << nUnit << ", compress " << nCompress);
      const GenerationSettings s = Settings({nCompress, 2, nUnit}, 2000 * nUnit + 100);
      if (!CShapedRandom::KeepsUnitsDistinct(s)) {
        EXPECT_LT(CShapedRandom::LiteralsPerUnit(s), CShapedRandom::kFewestUnitLiterals);
        ++nRefused;
        continue;
      }
      const std::string strFile = BuiltFile(s, kSeed);
      const CContentMeter::Ratios r = Measure(strFile, static_cast<size_t>(nUnit), false);
      const CShapedRandom shaped(s, kSeed);
      EXPECT_EQ(r.nBlocks, shaped.UnitCount(strFile.size()));
      EXPECT_EQ(r.nDistinct, shaped.DistinctUnits(strFile.size()));
    }
  }
  EXPECT_EQ(nRefused, 9u) << "512: 45 and up; 1K: 70 and up; 2K: 100";
  GenerationSettings s = Settings({100, 2, 512}, 64 << 20);
  EXPECT_FALSE(CShapedRandom::KeepsUnitsDistinct(s));
  s.m_dDedupeRatio = 0;
  EXPECT_TRUE(CShapedRandom::KeepsUnitsDistinct(s)) << "without a dedupe ratio nothing is promised of the units";
}

TEST_F(ShapedRandomTest, NoAlignedCellRepeatsAnotherAndNoLongZeroRunsUnlessAsked) {
  struct Case {
    const char* pszName;
    Shape shape;
    size_t nLongestZeros;
  };
  const Case cases[] = {
      {"copies", {10}, 16},
      {"copies, 64 KiB units", {20, 0, 65536}, 16},
      {"zeros", {10, 0, 4096, true}, CShapedRandom::kCellSize - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strFile = BuiltFile(Settings(c.shape, 1 << 20), kSeed);
    const CContentMeter::Ratios r = Measure(strFile, CShapedRandom::kCellSize, false);
    EXPECT_EQ(r.nDistinct, r.nBlocks) << "what compresses must not deduplicate";
    size_t nRun = 0, nLongest = 0;
    for (char ch : strFile) {
      nRun = ch == 0 ? nRun + 1 : 0;
      nLongest = std::max(nLongest, nRun);
    }
    EXPECT_LE(nLongest, c.nLongestZeros);
    EXPECT_GT(nLongest, 0u);
  }
}

TEST_F(ShapedRandomTest, TheSeedAndTheOptionsMakeTheBytes) {
  const int nSize = 1 << 20;
  const std::string strMade = BuiltFile(Settings({3, 2}, nSize), kSeed);
  EXPECT_TRUE(strMade == BuiltFile(Settings({3, 2}, nSize), kSeed)) << "made again from its seed";
  const auto pagesDiffering = [&](const std::string& strOther) {
    size_t nDiffering = 0;
    for (size_t i = 0; i < strMade.size(); i += 4096) nDiffering += strMade.compare(i, 4096, strOther, i, 4096) != 0;
    return nDiffering;
  };
  EXPECT_EQ(pagesDiffering(BuiltFile(Settings({3, 2}, nSize), kSeed + 1)), 256u);
  EXPECT_EQ(pagesDiffering(BuiltFile(Settings({3.5, 2}, nSize), kSeed)), 256u);
  EXPECT_EQ(pagesDiffering(BuiltFile(Settings({3, 2, 4096, true}, nSize), kSeed)), 256u);
  EXPECT_GT(pagesDiffering(BuiltFile(Settings({3, 3}, nSize), kSeed)), 64u);
  GenerationSettings plain = Settings({}, nSize);
  EXPECT_EQ(pagesDiffering(BuiltFile(plain, kSeed)), 256u);
}

TEST_F(ShapedRandomTest, EveryLevelOfVectorCodeGivesTheSameBytes) {
  using enum CRandomStream::Kernels;
  for (const Shape& shape : {Shape{1}, Shape{3, 2}, Shape{1.1, 0, 512}, Shape{6, 3, 65536, true}}) {
    const GenerationSettings s = Settings(shape, 0);
    const size_t nSize = 3 * 65536 + 12345;
    std::string strBest(nSize, '\0');
    CShapedRandom(s, kSeed, Best).Read(0, reinterpret_cast<BYTE*>(strBest.data()), nSize);
    for (const CRandomStream::Kernels level : {Avx512, Avx2, Ssse3, Portable}) {
      SCOPED_TRACE(static_cast<int>(level));
      if (!CRandomStream::Available(level)) continue;  // it would be the best one below it
      std::string strLevel(nSize, '\0');
      CShapedRandom(s, kSeed, level).Read(0, reinterpret_cast<BYTE*>(strLevel.data()), nSize);
      EXPECT_TRUE(strLevel == strBest);
    }
  }
}

// Stored sets and their manifests name content by its options and seed alone: the bytes must never
// change, at any level of vector code. The digests are those of files made before the layout was
// last made faster.
TEST_F(ShapedRandomTest, TheBytesOfEveryShapeStayWhatTheyWere) {
  struct Case {
    unsigned int nSeed;
    Shape shape;
    std::uint64_t nDigest;  // FNV-1a of the first 1 MiB + 5000 bytes
  };
  const Case cases[] = {
      {11, {1}, 0xB4F9BDD7FCCDD098},
      {12, {1.05}, 0xBD644DA2A8E29D31},  // the last cell's rounds pass the page's end
      {13, {1.5}, 0x84C07C160E09D179},
      {14, {3, 2}, 0x1665671F41707277},
      {15, {5}, 0xFE3A84F35CF0C143},  // copies from less than a chunk back
      {16, {10}, 0xA95571FB5852C170},
      {17, {50}, 0x89E9938BC31C520C},  // fewer literals than the shortest distance
      {18, {3.5, 0, 4096, true}, 0x456ED15FF19A9A4B},
      {19, {2.5, 3, 512}, 0x0C80DA0C4ED6DED5},
      {20, {7, 2, 1024}, 0x8F17C7E420776E34},
      {21, {4, 3, 65536}, 0x8C3F1E420EF83C04},
      {22, {0, 1.5}, 0xD4F6C9FA647CFEDF},
  };
  const size_t nSize = (1 << 20) + 5000;
  for (const Case& c : cases) {
    for (const CRandomStream::Kernels level : kLevels) {
      SCOPED_TRACE("seed " + std::to_string(c.nSeed) + ", level " + std::to_string(static_cast<int>(level)));
      std::string strMade(nSize, '\0');
      CShapedRandom(Settings(c.shape, 0), c.nSeed, level).Read(0, reinterpret_cast<BYTE*>(strMade.data()), nSize);
      std::uint64_t nDigest = 0xCBF29CE484222325;
      for (const char ch : strMade) nDigest = (nDigest ^ static_cast<unsigned char>(ch)) * 0x100000001B3;
      EXPECT_EQ(nDigest, c.nDigest);
    }
  }
}

TEST_F(ShapedRandomTest, ExpectedContentIsTheBuiltFileReadInAnyPieces) {
  struct Case {
    const char* pszName;
    Shape shape;
    int nSize;
    bool bRecords;
  };
  const Case cases[] = {
      {"compress 2.5, units of 512", {2.5, 3, 512}, 300'001, false},
      {"dedupe 3 of 64 KiB units, numbered lines", {4, 3, 65536}, (1 << 20) + 4097, true},
      {"zeros", {7, 0, 4096, true}, 70'000, false},
      {"more batches than are drawn ahead", {2, 1.5}, (9 << 20) + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    GenerationSettings s = Settings(c.shape, c.nSize);
    if (c.bRecords) {
      s.m_bLineBreaks = s.m_bSequenceNumbers = TRUE;
      s.m_nRecordLength = 998;
      s.m_nSequenceLength = 8;
    }
    const std::string strFile = BuiltFile(s, kSeed);
    ASSERT_EQ(strFile.size(), static_cast<size_t>(c.nSize));
    for (const std::vector<size_t>& pieces : {std::vector<size_t>{1 << 20}, {1, 511, 4097, 3}, {65536 + 3, 7}}) {
      CExpectedContent expected(s, kSeed);
      std::string strRead(strFile.size(), '?');
      for (size_t nAt = 0, i = 0; nAt < strRead.size(); ++i) {
        const size_t nTake = std::min(pieces[i % pieces.size()], strRead.size() - nAt);
        expected.Read(nAt, reinterpret_cast<BYTE*>(strRead.data()) + nAt, nTake);
        nAt += nTake;
      }
      EXPECT_TRUE(strRead == strFile) << "pieces of " << pieces.front();
    }
  }
}

TEST_F(ShapedRandomTest, VerifyFindsAFlippedByteInARepeatAndInWhatItRepeats) {
  GenerationSettings s = Settings({3, 4}, 2 << 20);
  const std::string strFile = BuiltFile(s, kSeed);
  std::map<std::string, size_t> first;
  size_t nRepeat = 0, nOriginal = 0;
  for (size_t i = 0; i * 4096 < strFile.size() && nRepeat == 0; ++i) {
    const auto [it, bNew] = first.emplace(strFile.substr(i * 4096, 4096), i);
    if (!bNew) {
      nRepeat = i;
      nOriginal = it->second;
    }
  }
  ASSERT_GT(nRepeat, 0u);
  RecordingMeter meter;
  EXPECT_EQ(VerifyOutputFile(s, kSeed, meter).m_outcome, VerifyResult::Same);
  for (const size_t nOffset : {nRepeat * 4096 + 1234, nOriginal * 4096 + 4095}) {
    SCOPED_TRACE(nOffset);
    std::string strBroken = strFile;
    strBroken[nOffset] = static_cast<char>(strBroken[nOffset] ^ 0x20);
    dir.Write("out.bin", strBroken);
    const VerifyResult result = VerifyOutputFile(s, kSeed, meter);
    EXPECT_EQ(result.m_outcome, VerifyResult::ByteDiffers);
    EXPECT_EQ(result.m_nOffset, nOffset);
    EXPECT_EQ(result.m_chExpected, static_cast<BYTE>(strFile[nOffset]));
    EXPECT_EQ(result.m_chFound, static_cast<BYTE>(strBroken[nOffset]));
  }
}

}  // namespace
