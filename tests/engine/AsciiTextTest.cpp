#include "engine/CAsciiText.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string Made(unsigned int nSeed, size_t nOffset, size_t nSize) {
  std::string strMade(nSize, '\0');
  CAsciiText(nSeed).Read(nOffset, reinterpret_cast<BYTE*>(strMade.data()), nSize);
  return strMade;
}

TEST(AsciiText, PrintableAsciiInLinesOfARealisticLengthEndedByLf) {
  const std::string strText = Made(5, 0, 1 << 20);
  size_t nCounts[256] = {};
  for (const char ch : strText) ++nCounts[static_cast<unsigned char>(ch)];
  for (int ch = 0; ch < 256; ++ch) {
    SCOPED_TRACE(ch);
    if (ch == '\n' || (ch >= 0x20 && ch <= 0x7E)) {
      EXPECT_GT(nCounts[ch], 0u);
    } else {
      EXPECT_EQ(nCounts[ch], 0u);
    }
  }
  // Every character alike: each of the 95 within 5 % of its share of what is not a line end.
  const double nShare = static_cast<double>(strText.size() - nCounts[static_cast<int>('\n')]) / 95;
  for (int ch = 0x20; ch <= 0x7E; ++ch) EXPECT_NEAR(static_cast<double>(nCounts[ch]), nShare, nShare * 0.05) << ch;
  // A line crosses a page's end now and then; inside a page each is 16 to 112 characters long.
  size_t nLongest = 0;
  size_t nLines = 0;
  for (size_t nStart = 0, nEnd; (nEnd = strText.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
    if (nStart / CAsciiText::kPageSize == nEnd / CAsciiText::kPageSize && nStart % CAsciiText::kPageSize != 0) {
      EXPECT_GE(nEnd - nStart, CAsciiText::kShortestLine);
      EXPECT_LE(nEnd - nStart, CAsciiText::kLongestLine);
    }
    nLongest = std::max(nLongest, nEnd - nStart);
    ++nLines;
  }
  EXPECT_LE(nLongest, 2 * CAsciiText::kLongestLine);
  EXPECT_NEAR(static_cast<double>(strText.size()) / static_cast<double>(nLines), 65, 3);
}

TEST(AsciiText, AnyStretchIsTheSameBytesAsTheWholeAndSeedsDiffer) {
  const std::string strWhole = Made(9, 0, 4 * CAsciiText::kPageSize + 100);
  for (const size_t nOffset : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{5000}}) {
    for (const size_t nCount : {size_t{1}, size_t{3}, size_t{4096}, size_t{8193}}) {
      SCOPED_TRACE(std::to_string(nOffset) + " + " + std::to_string(nCount));
      EXPECT_TRUE(Made(9, nOffset, nCount) == strWhole.substr(nOffset, nCount));
    }
  }
  EXPECT_FALSE(Made(10, 0, 4096) == strWhole.substr(0, 4096));
}

// Stored files and sets name the content by its options and seed alone: the bytes never change.
TEST(AsciiText, TheBytesStayWhatTheyWere) {
  const std::string strMade = Made(2027, (std::uint64_t{1} << 40) - 3000, (1 << 20) + 5000);
  std::uint64_t nDigest = 0xCBF29CE484222325;
  for (const char ch : strMade) nDigest = (nDigest ^ static_cast<unsigned char>(ch)) * 0x100000001B3;
  EXPECT_EQ(nDigest, 0x8460D516F6633CA2ull);
}

}  // namespace
