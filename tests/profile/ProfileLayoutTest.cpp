#include <cmath>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "profile/BuiltInProfiles.h"
#include "profile/CProfileLayout.h"
#include "profile/Closeness.h"
#include "profile/CTreeScan.h"
#include "ScanFixture.h"

namespace {

std::vector<std::uint64_t> SortedSizes(const CProfileLayout& layout) {
  std::vector<std::uint64_t> sizes;
  for (std::uint64_t i = 0; i < layout.Files(); ++i) sizes.push_back(layout.SizeAt(i));
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// The published figures, measured on the layout of 100,000 files (their sizes would fill about
// 27 GB: computed, not written).
TEST(ProfileLayout, Fast07KeepsThePublishedFigures) {
  const auto profile = std::make_shared<const CProfile>(BuiltInProfiles::Fast07());
  const CProfileLayout layout(profile, 100000, 7);
  const std::vector<std::uint64_t> sizes = SortedSizes(layout);
  const double nMedian = static_cast<double>(sizes[sizes.size() / 2]);
  const double nPublishedMedian = std::exp(9.48);
  EXPECT_NEAR(nMedian / nPublishedMedian, 1.0, 0.05) << nMedian;
  std::uint64_t nLarge = 0;
  for (const std::uint64_t nSize : sizes) nLarge += nSize >= (std::uint64_t{512} << 20);
  EXPECT_LE(nLarge, 20u);
  const double nMeanFiles = 100000.0 / static_cast<double>(layout.Folders());
  EXPECT_NEAR(nMeanFiles / 10.2, 1.0, 0.05) << nMeanFiles;
  const Closeness c = Closeness::Of(layout);
  EXPECT_LE(c.nSizes, 0.05);
  EXPECT_LE(c.nFilesPerFolder, 0.05);
}

// The targets hold from 10,000 files on for a small tree's profile too.
TEST(ProfileLayout, ASetMadeFromAScanMeetsTheTargets) {
  TempFolder temp;
  MakeShapedFixture(temp.Path());
  CTreeScan scan;
  std::string strError;
  ASSERT_TRUE(scan.Scan(temp.Path().string(), 1, strError)) << strError;
  const auto profile = std::make_shared<const CProfile>(scan.Profile());
  for (const std::uint64_t nFiles : {10000ull, 50000ull}) {
    SCOPED_TRACE(nFiles);
    const Closeness c = Closeness::Of(CProfileLayout(profile, nFiles, 3));
    EXPECT_LE(c.nSizes, 0.05);
    EXPECT_LE(c.nFilesPerFolder, 0.05);
    EXPECT_LE(c.nDepths, 0.05);
    EXPECT_LE(c.nExtensions, 0.05);
    EXPECT_GE(c.nDepths, 0.0);
  }
}

// Any file alone: its path leads back to its index, no two files share a path, and no name of
// a file is a folder's.
TEST(ProfileLayout, EveryPathLeadsBackToItsIndex) {
  TempFolder temp;
  MakeFixture(temp.Path());
  CTreeScan scan;
  std::string strError;
  ASSERT_TRUE(scan.Scan(temp.Path().string(), 1, strError)) << strError;
  for (const auto& profile : {std::make_shared<const CProfile>(scan.Profile()),
                              std::make_shared<const CProfile>(BuiltInProfiles::Fast07())}) {
    SCOPED_TRACE(profile->strName);
    const CProfileLayout layout(profile, 3000, 11);
    std::set<std::string> paths;
    std::set<std::string> folders;
    for (std::uint64_t f = 1; f < layout.Folders(); ++f) folders.insert(layout.FolderPath(f));
    for (std::uint64_t i = 0; i < layout.Files(); ++i) {
      const std::string strPath = layout.PathAt(i);
      ASSERT_EQ(layout.IndexOfPath(strPath), i) << strPath;
      ASSERT_TRUE(paths.insert(strPath).second) << strPath;
      ASSERT_FALSE(folders.contains(strPath)) << strPath;
      ASSERT_LE(layout.NameAt(i).size(), 255u);
    }
    for (const std::string& strOther :
         {std::string("zzzz"), std::string("D0"), std::string("korvane-set.tsv"), layout.PathAt(5) + "x"}) {
      EXPECT_FALSE(layout.IndexOfPath(strOther)) << strOther;
    }
  }
}

// The seed alone shapes the set: the same seed the same layout, another seed another one.
TEST(ProfileLayout, IsAFunctionOfTheSeed) {
  const auto profile = std::make_shared<const CProfile>(BuiltInProfiles::Fast07());
  const CProfileLayout a(profile, 5000, 1), b(profile, 5000, 1), c(profile, 5000, 2);
  std::uint64_t nSame = 0;
  for (std::uint64_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(a.PathAt(i), b.PathAt(i));
    ASSERT_EQ(a.SizeAt(i), b.SizeAt(i));
    nSame += a.PathAt(i) == c.PathAt(i) && a.SizeAt(i) == c.SizeAt(i);
  }
  EXPECT_LT(nSame, 50u);
}

}  // namespace
