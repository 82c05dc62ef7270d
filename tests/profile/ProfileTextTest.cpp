#include <string>

#include <gtest/gtest.h>

#include "profile/CProfileText.h"
#include "profile/SizeBins.h"

namespace {

CProfile Sample() {
  CProfile p;
  p.strName = "sample";
  p.strSource = "a hand-made tree, for the test";
  p.sizes.Add(0, 2);
  p.sizes.Add(static_cast<std::uint64_t>(SizeBins::BinOf(4096)), 7);
  p.sizes.Add(static_cast<std::uint64_t>(SizeBins::BinOf(std::uint64_t{1} << 40)), 1);
  p.filesPerFolder.Add(0, 1);
  p.filesPerFolder.Add(5, 2);
  p.subfoldersPerFolder.Add(0, 2);
  p.subfoldersPerFolder.Add(2, 1);
  p.folderDepths.Add(0, 1);
  p.folderDepths.Add(1, 2);
  p.fileDepths.Add(2, 10);
  p.nameLengths.Add(12, 10);
  p.extensions = {{"txt", 6, 24576}, {CProfile::kNone, 3, 1}, {CProfile::kOther, 1, 5}};
  p.counts.nFiles = 10;
  p.counts.nFolders = 3;
  p.counts.nSymlinks = 4;
  return p;
}

TEST(ProfileText, ReadsBackWhatItWrites) {
  const CProfile written = Sample();
  const std::string strText = CProfileText::Write(written);
  CProfile read;
  std::string strError;
  ASSERT_TRUE(CProfileText::Read(strText, read, strError)) << strError << "\n" << strText;
  EXPECT_EQ(read, written);
  EXPECT_NE(strText.find("\nsize 4096 5120 7\n"), std::string::npos) << strText;
}

TEST(ProfileText, SizeBinsCoverEverySizeOnce) {
  for (std::uint64_t nSize : {0ull, 1ull, 2ull, 3ull, 4ull, 5ull, 7ull, 8ull, 9ull, 1000ull, 4095ull, 4096ull, 5119ull,
                              5120ull, (1ull << 62) + 12345, 0x7FFFFFFFFFFFFFFFull}) {
    SCOPED_TRACE(nSize);
    const int nBin = SizeBins::BinOf(nSize);
    EXPECT_LE(SizeBins::Low(nBin), nSize);
    EXPECT_LT(nSize, SizeBins::End(nBin));
  }
}

// What another wrote is outside input: each of these is refused, and the reason names the line.
TEST(ProfileText, RefusesWhatIsNoProfile) {
  const std::string strHead = "korvane-profile 1\nsize 0 1 1\nfiles-per-folder 1 1\n";
  const struct {
    std::string strText;
    const char* pszWhy;
  } kCases[] = {
      {"", "empty"},
      {"korvane-set 1\n", "line 1: not a profile"},
      {"korvane-profile 2\n", "format 2"},
      {"korvane-profile 1\n", "no size"},
      {"korvane-profile 1\nsize 0 1 1\n", "no files-per-folder"},
      {strHead + "size 4096 5000 1\n", "line 4: size 4096 5000 is not a bin; the bin that holds 4096 is 4096 5120"},
      {strHead + "size 0 1 1\n", "given twice"},
      {strHead + "size 4096 5120 99999999999999999999\n", "line 4: size takes"},
      {strHead + "size 4096 5120 4611686018427387905\n", "2^62"},
      {strHead + "files-per-folder 2 4611686018427387904\nfiles-per-folder 3 4611686018427387904\n", "more than 2^62"},
      {strHead + "depth 0 5\n", "depth 0"},
      {strHead + "depth 5000 5\n", "out of range"},
      {strHead + "name-length 256 1\n", "out of range"},
      {strHead + "extension a/b 1 1\n", "is not an extension"},
      {strHead + "extension txt 1\n", "extension takes"},
      {strHead + "extension txt 1 1\nextension txt 2 2\n", "given twice"},
      {strHead + "colour blue\n", "line 4: 'colour' is not a field"},
      {strHead + "count files -1\n", "count takes"},
      {strHead + "count moons 1\n", "no count is named 'moons'"},
      {strHead + "name two words\n", "one word"},
      {strHead + "source \x01\n", "control character"},
      {strHead + std::string(5000, 'x') + "\n", "longer than"},
      {"korvane-profile 1\nsize 0 1 1\nfiles-per-folder 0 5\n", "no folder holds a file"},
      {std::string(CProfileText::kLargestFile + 1, '#'), "larger than"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.strText.substr(0, 200));
    CProfile profile;
    std::string strError;
    EXPECT_FALSE(CProfileText::Read(c.strText, profile, strError));
    EXPECT_NE(strError.find(c.pszWhy), std::string::npos) << strError;
  }
}

TEST(ProfileText, TakesCommentsBlankLinesAndTabs) {
  CProfile profile;
  std::string strError;
  ASSERT_TRUE(CProfileText::Read(
      "# made by hand\n\nkorvane-profile\t1\r\nsize\t0 1   3\n  files-per-folder 3 1\nsource  two  words \n", profile,
      strError))
      << strError;
  EXPECT_EQ(profile.sizes.Total(), 3u);
  EXPECT_EQ(profile.strSource, "two  words");
}

}  // namespace
