#include "contentprofile/CContentProfile.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contentprofile/CContentScan.h"
#include "contentprofile/CSampleReader.h"
#include "tests/support/TempDir.h"

namespace {

CContentProfile Scanned(const std::string& strBytes) {
  CContentScan scan;
  scan.Add(reinterpret_cast<const unsigned char*>(strBytes.data()), strBytes.size(), true);
  return scan.Finish();
}

std::string RandomBytes(size_t nCount, std::uint64_t nState) {
  std::string strBytes(nCount, '\0');
  for (char& ch : strBytes) {
    nState = nState * 6364136223846793005ull + 1442695040888963407ull;
    ch = static_cast<char>(nState >> 56);
  }
  return strBytes;
}

TEST(ContentProfile, ZerosCopyThemselvesRandomBytesNothingAndRepeatsCopyTheChunksBefore) {
  const CContentProfile zeros = Scanned(std::string(1 << 20, '\0'));
  ASSERT_EQ(zeros.classes.size(), 1u);
  EXPECT_EQ(zeros.classes[0].nLevel, 0);
  EXPECT_GE(zeros.classes[0].nLocal, 63);
  EXPECT_EQ(zeros.literals[0][0], CContentProfile::kTableSlots);
  const CContentProfile random = Scanned(RandomBytes(1 << 20, 1));
  for (const CContentProfile::Class& c : random.classes) {
    EXPECT_GE(c.nLevel, 31);
    EXPECT_EQ(c.nLocal, 0);
    EXPECT_EQ(c.nFar, 0);
  }
  EXPECT_EQ(random.ChunkCount(), 256u);
  // 16 KiB of random bytes four times over: the repeats are copies of what came before.
  const std::string strPart = RandomBytes(16384, 2);
  const CContentProfile repeats = Scanned(strPart + strPart + strPart + strPart);
  std::uint64_t nFarChunks = 0;
  for (const CContentProfile::Class& c : repeats.classes) nFarChunks += c.nFar >= 60 ? c.nCount : 0;
  EXPECT_EQ(nFarChunks, 12u);
}

TEST(ContentProfile, ItsTextReadsBackAsTheSameProfile) {
  std::string strMixed = RandomBytes(100000, 3);
  for (int i = 0; i < 2000; ++i) strMixed += "line " + std::to_string(i % 37) + " of a text\n";
  const CContentProfile profile = Scanned(strMixed);
  CContentProfile read;
  std::string strError;
  ASSERT_TRUE(CContentProfile::Read(profile.Text(), read, strError)) << strError;
  EXPECT_TRUE(read == profile);
  EXPECT_EQ(read.nSampleBytes, strMixed.size());
}

TEST(ContentProfile, OutsideInputIsRefusedWithTheLineAndWhy) {
  const std::string strZeros = "literals\t0\t4096" + [] {
    std::string s;
    for (int i = 0; i < 255; ++i) s += " 0";
    return s;
  }() + "\n";
  const std::string strHead = "korvane-content-profile\t1\nchunk-size\t4096\nsample-bytes\t1\ncopy-lengths\t4\t4\n";
  const struct {
    std::string strText;
    const char* pszError;
  } cases[] = {
      {"", "line 1: no end line: the profile is cut"},
      {"korvane-set\t1\n", "line 1: not a content profile"},
      {"korvane-content-profile\t2\n", "line 1: format 2 is not one this program reads"},
      {strHead + strZeros + "class\t0\t64\t0\t1\n", "line 7: no end line: the profile is cut"},
      {strHead + strZeros + "class\t0\t64\t0\t1\nend", "line 7: no line end"},
      {strHead + strZeros + "class\t0\t60\t5\t1\nend\n", "line 6: class: a level to 32"},
      {strHead + strZeros + "class\t0\t1\t1\t0\nend\n", "line 6: class: a level to 32"},
      {strHead + "class\t3\t1\t1\t1\nend\n", "line 5: class: its level has no literals line before it"},
      {strHead + "literals\t0\t1 2 3\n", "line 5: literals: 256 counts"},
      {strHead + "literals\t33\t1\n", "line 5: literals: a level from 0 to 32, once"},
      {strHead + strZeros + strZeros, "line 6: literals: a level from 0 to 32, once"},
      {"korvane-content-profile\t1\nchunk-size\t512\n", "line 2: chunk-size: once, and 4096"},
      {"korvane-content-profile\t1\ncopy-lengths\t3\t4\n", "line 2: copy-lengths: once, two numbers from 4 to 1024"},
      {"korvane-content-profile\t1\nsample-bytes\t-1\n", "line 2: sample-bytes: once, a number"},
      {strHead + strZeros + "end\n", "line 7: no class"},
      {strHead + strZeros + "class\t0\t64\t0\t1\nend\nclass\n", "line 8: text after the end line"},
      {strHead + "literals\t0\t4095" + strZeros.substr(strZeros.find(' ')), "line 5: literals: the counts sum to 4096"},
      {std::string(CContentProfile::kLongestText + 1, '\n'), "longer than a profile can be (4194304 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strText.substr(0, 120));
    CContentProfile profile;
    std::string strError;
    EXPECT_FALSE(CContentProfile::Read(c.strText, profile, strError));
    EXPECT_EQ(strError.substr(0, std::string(c.pszError).size()), c.pszError) << strError;
  }
}

TEST(SampleReader, ReadsPlainFilesBelowAFolderNotLinksAndSpreadsWhatItReads) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path("sample/sub"));
  dir.Write("sample/a", std::string(3 << 20, 'a'));
  dir.Write("sample/sub/b", std::string(5 << 20, 'b'));
  dir.Write("outside", std::string(1 << 20, 'x'));
  std::filesystem::create_symlink(dir.Path("outside"), dir.Path("sample/link"));
  CSampleReader reader;
  std::string strError;
  ASSERT_TRUE(reader.Open(dir.Path("sample"), strError)) << strError;
  EXPECT_EQ(reader.TotalBytes(), 8u << 20);
  EXPECT_EQ(reader.FileCount(), 2u);
  std::string strRead;
  std::vector<bool> follows;
  ASSERT_TRUE(reader.Read(
      4 << 20,
      [&](const unsigned char* p, std::size_t n, bool bFollows) {
        strRead.append(reinterpret_cast<const char*>(p), n);
        follows.push_back(bFollows);
      },
      strError))
      << strError;
  EXPECT_EQ(strRead.size(), 4u << 20);
  EXPECT_EQ(strRead.find('x'), std::string::npos) << "the link's target was read";
  EXPECT_EQ(std::count(strRead.begin(), strRead.end(), 'a'), 2 << 20) << "pieces at 0, 2 MiB, 4 MiB and 6 MiB";
  EXPECT_FALSE(follows[1]);
  ASSERT_FALSE(reader.Open(dir.Path("missing"), strError));
  EXPECT_NE(strError.find("missing: cannot be read"), std::string::npos) << strError;
}

TEST(SampleReader, AFileSwappedForALinkAfterTheWalkIsNotFollowed) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path("sample"));
  dir.Write("sample/a", std::string(1 << 20, 'a'));
  dir.Write("outside", std::string(1 << 20, 'x'));
  CSampleReader reader;
  std::string strError;
  ASSERT_TRUE(reader.Open(dir.Path("sample"), strError)) << strError;
  std::filesystem::remove(dir.Path("sample/a"));
  std::filesystem::create_symlink(dir.Path("outside"), dir.Path("sample/a"));
  std::string strRead;
  EXPECT_FALSE(reader.Read(
      1 << 20,
      [&](const unsigned char* p, std::size_t n, bool) { strRead.append(reinterpret_cast<const char*>(p), n); },
      strError));
  EXPECT_TRUE(strRead.empty()) << "the link's target was read";
  EXPECT_NE(strError.find("sample/a"), std::string::npos) << strError;
}

}  // namespace
