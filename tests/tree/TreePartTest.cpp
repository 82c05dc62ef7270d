#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tree/CTreeLayout.h"
#include "tree/CTreePart.h"

namespace {

TEST(TreePart, ReadsKOfNAndRefusesEverythingElse) {
  struct Case {
    const char* pszText;
    int nPart;  // 0: refused
    int nParts;
  };
  const Case cases[] = {
      {"1/1", 1, 1},   {"3/7", 3, 7},
      {"7/7", 7, 7},   {"1/1048576", 1, 1048576},
      {"0/3", 0, 0},   {"4/3", 0, 0},
      {"3", 0, 0},     {"1/0", 0, 0},
      {"a/b", 0, 0},   {"1/3x", 0, 0},
      {" 1/3", 0, 0},  {"1/ 3", 0, 0},
      {"-1/3", 0, 0},  {"1/1048577", 0, 0},
      {"", 0, 0},      {"1//3", 0, 0},
      {"1/3/5", 0, 0}, {"99999999999999999999/3", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszText);
    const auto part = CTreePart::Parse(c.pszText);
    ASSERT_EQ(part.has_value(), c.nPart != 0);
    if (!part) continue;
    EXPECT_EQ(part->Part(), c.nPart);
    EXPECT_EQ(part->Parts(), c.nParts);
    EXPECT_EQ(part->Text(), c.pszText);
  }
}

TreeSettings Set(ULONGLONG nFiles, ULONGLONG nMin, ULONGLONG nMax, unsigned int nSeed) {
  TreeSettings s;
  s.m_nFiles = nFiles;
  s.m_nMinSize = nMin;
  s.m_nMaxSize = nMax;
  s.m_nSeed = nSeed;
  return s;
}

// The parts follow one another without a gap or an overlap, in index order, and each holds its
// share of the bytes to within one file: a part never waits on more than one file too many.
TEST(TreePart, PartsCoverTheSetInOrderBalancedByBytes) {
  const TreeSettings sets[] = {
      Set(1000, 4096, 65536, 1),
      Set(37, 1, 1 << 30, 2),  // sizes from one byte to a gibibyte
      Set(5, 100, 100, 3),
      Set(1, 7, 7, 4),
  };
  for (const TreeSettings& s : sets) {
    const CTreeLayout layout(s);
    std::vector<ULONGLONG> sizes;
    for (ULONGLONG i = 0; i < s.m_nFiles; ++i) sizes.push_back(layout.FileAt(i).nSize);
    const ULONGLONG nLargest = *std::max_element(sizes.begin(), sizes.end());
    ULONGLONG nTotal = 0;
    for (const ULONGLONG n : sizes) nTotal += n;
    for (const int nParts : {1, 2, 3, 7, 16, 64}) {
      SCOPED_TRACE(testing::Message() << s.m_nFiles << " files of " << s.m_nMinSize << "-" << s.m_nMaxSize << ", "
                                      << nParts << " parts");
      ULONGLONG nNext = 0;
      for (int k = 1; k <= nParts; ++k) {
        const auto [nFirst, nEnd] = CTreePart(k, nParts).Indices(layout);
        ASSERT_EQ(nFirst, nNext) << "part " << k << " starts where the one before it ends";
        ASSERT_LE(nFirst, nEnd);
        nNext = nEnd;
        ULONGLONG nBytes = 0;
        for (ULONGLONG i = nFirst; i < nEnd; ++i) nBytes += sizes[i];
        const double nShare = static_cast<double>(nTotal) / nParts;
        EXPECT_LE(static_cast<double>(nBytes), nShare + static_cast<double>(nLargest)) << "part " << k;
        if (nEnd > nFirst) {
          EXPECT_GE(static_cast<double>(nBytes) + static_cast<double>(nLargest), nShare) << "part " << k;
        }
      }
      EXPECT_EQ(nNext, s.m_nFiles) << "the last part ends with the set";
    }
  }
}

// Files of one size are shared out by count: the parts differ by at most one file.
TEST(TreePart, FilesOfOneSizeAreSharedByCount) {
  for (const ULONGLONG nFiles : {1ull, 5ull, 99ull, 1000ull}) {
    const CTreeLayout layout(Set(nFiles, 4096, 4096, 9));
    for (const int nParts : {1, 3, 4, 7}) {
      SCOPED_TRACE(testing::Message() << nFiles << " files, " << nParts << " parts");
      ULONGLONG nFewest = nFiles;
      ULONGLONG nMost = 0;
      for (int k = 1; k <= nParts; ++k) {
        const auto [nFirst, nEnd] = CTreePart(k, nParts).Indices(layout);
        nFewest = std::min(nFewest, nEnd - nFirst);
        nMost = std::max(nMost, nEnd - nFirst);
      }
      EXPECT_LE(nMost - nFewest, 1u);
    }
  }
}

}  // namespace
