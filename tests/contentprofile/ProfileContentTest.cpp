#include "engine/CProfileContent.h"

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "contentprofile/CContentScan.h"
#include "tests/support/Closeness.h"

namespace {

std::shared_ptr<const CContentProfile> ProfileOf(const std::string& strBytes) {
  CContentScan scan;
  scan.Add(reinterpret_cast<const unsigned char*>(strBytes.data()), strBytes.size(), true);
  return std::make_shared<const CContentProfile>(scan.Finish());
}

std::string Made(const std::shared_ptr<const CContentProfile>& profile, unsigned int nSeed, ULONGLONG nOffset,
                 size_t nCount) {
  std::string strMade(nCount, '\0');
  CProfileContent(profile, nSeed).Read(nOffset, reinterpret_cast<BYTE*>(strMade.data()), nCount);
  return strMade;
}

std::string Text() {
  std::string strText;
  for (int i = 0; strText.size() < (1 << 20); ++i) {
    strText += "record " + std::to_string(i * 7919 % 100003) + ": the value of field " + std::to_string(i % 13) +
               " is " + std::to_string(i * i % 997) + (i % 5 ? ", kept\n" : ", changed since the last run\n");
  }
  return strText;
}

std::string RandomBytes(size_t nCount) {
  std::string strBytes(nCount, '\0');
  std::uint64_t nState = 5;
  for (char& ch : strBytes) {
    nState = nState * 6364136223846793005ull + 1442695040888963407ull;
    ch = static_cast<char>(nState >> 56);
  }
  return strBytes;
}

TEST(ProfileContent, AnyStretchIsTheSameBytesAsTheWholeAndTheBytesStay) {
  const auto profile = ProfileOf(Text());
  const std::string strWhole = Made(profile, 3, 0, 5 * CProfileContent::kBlockSize);
  for (const size_t nOffset : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{9000}}) {
    for (const size_t nCount : {size_t{1}, size_t{4096}, size_t{8193}}) {
      SCOPED_TRACE(std::to_string(nOffset) + " + " + std::to_string(nCount));
      EXPECT_TRUE(Made(profile, 3, nOffset, nCount) == strWhole.substr(nOffset, nCount));
    }
  }
  EXPECT_FALSE(Made(profile, 4, 0, 4096) == strWhole.substr(0, 4096));
  // Sets and files name the content by its profile and seed: its bytes never change. The profile
  // is written out, so that a better scan does not move the digest.
  std::string strText = "korvane-content-profile\t1\nchunk-size\t4096\nsample-bytes\t65536\ncopy-lengths\t9\t21\n";
  std::string strLevel20 = "literals\t20\t";
  for (int ch = 0; ch < 256; ++ch) strLevel20 += std::to_string(ch >= 32 && ch < 96 ? 64 : 0) + (ch < 255 ? " " : "\n");
  std::string strLevel32 = "literals\t32\t";
  for (int ch = 0; ch < 256; ++ch) strLevel32 += std::string("16") + (ch < 255 ? " " : "\n");
  strText += strLevel20 + strLevel32 +
             "class\t20\t40\t10\t7\nclass\t20\t3\t30\t2\nclass\t32\t0\t0\t5\nclass\t20\t64\t0\t1\nend\n";
  auto written = std::make_shared<CContentProfile>();
  std::string strError;
  ASSERT_TRUE(CContentProfile::Read(strText, *written, strError)) << strError;
  const std::string strFar = Made(written, 2027, (ULONGLONG{1} << 40) - 3000, (1 << 20) + 5000);
  std::uint64_t nDigest = 0xCBF29CE484222325;
  for (const char ch : strFar) nDigest = (nDigest ^ static_cast<unsigned char>(ch)) * 0x100000001B3;
  EXPECT_EQ(nDigest, 0x7B6B80D4C595BF99ull);
}

// Within 10 % of the sample for every compressor, whole and per block, and the blocks' zstd
// ratios spread alike (KS distance at most 0.1), where the profile's measures reach it.
TEST(ProfileContent, ContentOfZerosAndOfCompressedBytesCompressesAsTheSample) {
  const struct {
    const char* pszName;
    std::string strSample;
  } cases[] = {{"zeros", std::string(1 << 20, '\0')}, {"already compressed", RandomBytes(1 << 20)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strMade = Made(ProfileOf(c.strSample), 1, 0, c.strSample.size());
    const CompressionFigures a =
        Compress(reinterpret_cast<const unsigned char*>(c.strSample.data()), c.strSample.size());
    const CompressionFigures b = Compress(reinterpret_cast<const unsigned char*>(strMade.data()), strMade.size());
    for (size_t i = 0; i < CompressionFigures::kCompressors; ++i) {
      SCOPED_TRACE(CompressionFigures::kNames[i]);
      EXPECT_NEAR(b.whole[i] / a.whole[i], 1, 0.1);
      EXPECT_NEAR(b.blockMean[i] / a.blockMean[i], 1, 0.1);
    }
    EXPECT_LE(KolmogorovSmirnov(a.blockZstd, b.blockZstd), 0.1);
  }
}

// Literals come from the sample's own byte distribution: text content stays text.
TEST(ProfileContent, ContentOfTextHasOnlyTheSamplesBytes) {
  const std::string strText = Text();
  const std::string strMade = Made(ProfileOf(strText), 1, 0, strText.size());
  bool bSeen[256] = {};
  for (const char ch : strText) bSeen[static_cast<unsigned char>(ch)] = true;
  size_t nLineEnds = 0;
  for (size_t i = 0; i < strMade.size(); ++i) {
    ASSERT_TRUE(bSeen[static_cast<unsigned char>(strMade[i])]) << "a byte the text never had, at " << i;
    nLineEnds += strMade[i] == '\n';
  }
  EXPECT_GT(nLineEnds, strMade.size() / 200);
}

}  // namespace
