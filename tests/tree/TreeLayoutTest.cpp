#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tree/CTreeLayout.h"

namespace {

TreeSettings Set(ULONGLONG nFiles, ULONGLONG nMin, ULONGLONG nMax, int nDepth = 0, int nWidth = 10,
                 SizeSpread spread = SizeSpread::Log, unsigned int nSeed = 7) {
  TreeSettings s;
  s.m_nFiles = nFiles;
  s.m_nMinSize = nMin;
  s.m_nMaxSize = nMax;
  s.m_nDepth = nDepth;
  s.m_nWidth = nWidth;
  s.m_spread = spread;
  s.m_nSeed = nSeed;
  return s;
}

// The published SplitMix64 stream of seed 0 starts with these: the documented function is the one made.
TEST(TreeLayout, SplitMix64IsTheDocumentedOne) {
  EXPECT_EQ(CTreeLayout::SplitMix64(0, 1), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(CTreeLayout::SplitMix64(0, 2), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(CTreeLayout::SplitMix64(0, 3), 0x06C45D188009454Full);
}

TEST(TreeLayout, SizesStayInTheirRangeAndReachBothEnds) {
  struct Case {
    ULONGLONG nMin, nMax;
    SizeSpread spread;
  };
  const Case cases[] = {
      {1, 2, SizeSpread::Log},
      {1, 2, SizeSpread::Uniform},
      {4096, 65536, SizeSpread::Log},
      {4096, 65536, SizeSpread::Uniform},
      {1, 9223372036854775807ull, SizeSpread::Log},
      {1, 9223372036854775807ull, SizeSpread::Uniform},
      {9223372036854775806ull, 9223372036854775807ull, SizeSpread::Log},
      {1000000000000ull, 1000000000010ull, SizeSpread::Log},
      {60, 100, SizeSpread::Log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nMin << "-" << c.nMax << (c.spread == SizeSpread::Log ? " log" : " uniform"));
    const CTreeLayout layout(Set(20000, c.nMin, c.nMax, 0, 10, c.spread));
    ULONGLONG nLow = ~0ull, nHigh = 0;
    for (ULONGLONG i = 0; i < layout.Files(); ++i) {
      const ULONGLONG n = layout.SizeAt(i);
      ASSERT_GE(n, c.nMin);
      ASSERT_LE(n, c.nMax);
      nLow = std::min(nLow, n);
      nHigh = std::max(nHigh, n);
    }
    if (c.nMax - c.nMin <= 100) {
      EXPECT_EQ(nLow, c.nMin);
      EXPECT_EQ(nHigh, c.nMax);
    }
  }
  EXPECT_EQ(CTreeLayout(Set(5, 4096, 4096)).SizeAt(3), 4096u) << "one size: every file has it";
}

// Log: each doubling of the size holds about as many files; uniform: each equal stretch does.
TEST(TreeLayout, SizesAreSpreadAsAsked) {
  constexpr ULONGLONG kFiles = 64000;
  const CTreeLayout logSet(Set(kFiles, 1024, 1024 * 1024 - 1, 0, 10, SizeSpread::Log));
  std::vector<int> octaves(10);
  for (ULONGLONG i = 0; i < kFiles; ++i) ++octaves[static_cast<size_t>(std::log2(logSet.SizeAt(i)) - 10)];
  for (size_t k = 0; k < octaves.size(); ++k) {
    EXPECT_NEAR(octaves[k], kFiles / 10, kFiles / 100) << "octave 2^" << k + 10;
  }
  const CTreeLayout uniformSet(Set(kFiles, 1024, 1024 * 1024 - 1, 0, 10, SizeSpread::Uniform));
  std::vector<int> tenths(10);
  for (ULONGLONG i = 0; i < kFiles; ++i) ++tenths[(uniformSet.SizeAt(i) - 1024) * 10 / (1024 * 1024 - 1024)];
  for (size_t k = 0; k < tenths.size(); ++k) EXPECT_NEAR(tenths[k], kFiles / 10, kFiles / 100) << "tenth " << k;
}

TEST(TreeLayout, SeedsDifferPerFileAndFollowTheSetsSeed) {
  const CTreeLayout a(Set(1000, 1, 1000, 0, 10, SizeSpread::Log, 1));
  const CTreeLayout b(Set(1000, 1, 1000, 0, 10, SizeSpread::Log, 2));
  std::set<unsigned int> seeds;
  int nSameSize = 0;
  for (ULONGLONG i = 0; i < 1000; ++i) {
    seeds.insert(a.FileAt(i).nSeed);
    EXPECT_EQ(a.FileAt(i).nSeed, static_cast<unsigned int>(CTreeLayout::SplitMix64(1, 2 * i + 1)));
    nSameSize += a.SizeAt(i) == b.SizeAt(i);
  }
  EXPECT_EQ(seeds.size(), 1000u);
  EXPECT_LT(nSameSize, 50) << "another set seed draws other sizes";
}

TEST(TreeLayout, PathsArePaddedSortInIndexOrderAndFillTheFoldersEvenly) {
  struct Case {
    ULONGLONG nFiles;
    int nDepth, nWidth;
    const char* pszFirst;
    const char* pszLast;
  };
  const Case cases[] = {
      {1, 0, 10, "0", "0"},       {10, 0, 10, "0", "9"},
      {11, 0, 10, "00", "10"},    {1000, 2, 10, "0/0/000", "9/9/999"},
      {7, 1, 11, "00/0", "09/6"}, {5, 3, 4, "0/0/0/0", "3/0/3/4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nFiles << " files, depth " << c.nDepth << ", width " << c.nWidth);
    const CTreeLayout layout(Set(c.nFiles, 1, 1, c.nDepth, c.nWidth));
    EXPECT_EQ(layout.FileAt(0).strPath, c.pszFirst);
    EXPECT_EQ(layout.FileAt(c.nFiles - 1).strPath, c.pszLast);
    std::vector<ULONGLONG> perFolder(layout.Folders());
    std::string strLast;
    for (ULONGLONG i = 0; i < c.nFiles; ++i) {
      const TreeFile file = layout.FileAt(i);
      EXPECT_EQ(file.strPath.size(), layout.PathLength());
      EXPECT_LT(strLast, file.strPath) << "a name sort is the index order";
      strLast = file.strPath;
      EXPECT_EQ(layout.IndexOfPath(file.strPath), std::optional<ULONGLONG>(i));
      ++perFolder[file.nFolder];
    }
    const ULONGLONG nEven = c.nFiles / layout.Folders();
    for (const ULONGLONG n : perFolder) {
      EXPECT_GE(n, nEven);
      EXPECT_LE(n, nEven + 1);
    }
  }
}

TEST(TreeLayout, PathsOfNoFileOfTheSetHaveNoIndex) {
  const CTreeLayout layout(Set(1000, 1, 1, 2, 10));
  for (const char* pszPath : {"0/0/1000", "0/0/00", "0/0/0000", "1/0/000", "0/1/000", "0/0/00a", "00/0/000", "0/0000",
                              "0/0/-01", "korvane-set.tsv", "", "9/9/998x"}) {
    EXPECT_FALSE(layout.IndexOfPath(pszPath)) << pszPath;
  }
}

TEST(TreeLayout, CheckRefusesWhatCannotBeLaidOut) {
  struct Case {
    TreeSettings s;
    const char* pszPart;  // of the message; nullptr: accepted
  };
  TreeSettings tab = Set(1, 1, 1);
  tab.m_content.m_strInputFile = "a\tb";
  const Case cases[] = {
      {Set(0, 1, 1), "--files"},
      {Set(1, 0, 1), "--size"},
      {Set(1, 5, 4), "--size"},
      {Set(1, 1, 9223372036854775808ull), "--size"},
      {Set(1, 1, 1, 33, 10), "--depth"},
      {Set(1, 1, 1, 1, 0), "--width"},
      {Set(1, 1, 1, 32, 10), "too many folders"},
      {Set(1, 1, 1, 31, 4), nullptr},
      {Set(1, 1, 1, 32, 4), "too many folders"},
      {tab, "--input"},
      {Set(1, 1, 9223372036854775807ull, 32, 1), nullptr},
  };
  for (const Case& c : cases) {
    const CString strWrong = CTreeLayout::Check(c.s);
    if (!c.pszPart) {
      EXPECT_EQ(strWrong, "");
      continue;
    }
    EXPECT_NE(strWrong.find(c.pszPart), CString::npos) << strWrong;
  }
}

}  // namespace
