#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/ContentMode.h"
#include "tests/support/TempDir.h"
#include "tree/CSetManifest.h"

namespace {

TreeSettings Example() {
  TreeSettings s;
  s.m_nFiles = 12;
  s.m_nMinSize = 100;
  s.m_nMaxSize = 5000;
  s.m_spread = SizeSpread::Uniform;
  s.m_nDepth = 1;
  s.m_nWidth = 3;
  s.m_nSeed = 4294967295u;
  s.m_content.m_nContentMode = ContentRandom;
  s.m_content.m_bTextOnly = TRUE;
  s.m_content.m_bLineBreaks = TRUE;
  s.m_content.m_bSequenceNumbers = TRUE;
  s.m_content.m_nRecordLength = 78;
  s.m_content.m_nSequencePosition = 70;
  s.m_content.m_nSequenceLength = 8;
  return s;
}

std::string Manifest(const TreeSettings& s) {
  const CTreeLayout layout(s);
  std::string strText = CSetManifest::HeaderLine(s);
  for (ULONGLONG i = 0; i < s.m_nFiles; ++i) strText += CSetManifest::FileLine(layout.FileAt(i));
  return strText;
}

TEST(SetManifest, ItsFirstLineGivesBackTheSettingsThatMadeIt) {
  TreeSettings fill = Example();
  fill.m_content = GenerationSettings();
  fill.m_content.m_nContentMode = ContentFillCharacter;
  fill.m_content.m_chFill = 0x30;
  fill.m_nMinSize = fill.m_nMaxSize = 1;
  TreeSettings repeat = Example();
  repeat.m_content = GenerationSettings();
  repeat.m_content.m_nContentMode = ContentRepeatInput;
  repeat.m_content.m_strInputFile = "/some where/in=put.bin";
  repeat.m_spread = SizeSpread::Log;
  TreeSettings shaped = Example();
  shaped.m_content.m_bTextOnly = FALSE;
  shaped.m_content.m_dCompressRatio = 1.1;
  shaped.m_content.m_bCompressWithZeros = TRUE;
  shaped.m_content.m_dDedupeRatio = 3;
  shaped.m_content.m_nDedupeUnit = 8192;
  TreeSettings ascii = Example();
  ascii.m_content.m_bTextOnly = FALSE;
  ascii.m_content.m_bAsciiText = TRUE;
  for (const TreeSettings& s : {Example(), fill, repeat, shaped, ascii}) {
    TempDir dir;
    const std::string strPath = dir.Write("korvane-set.tsv", Manifest(s));
    TreeSettings read;
    read.m_strRoot = "root";
    CString strError;
    ASSERT_TRUE(CSetManifest::Read(strPath, read, strError)) << strError;
    EXPECT_EQ(CSetManifest::HeaderLine(read), CSetManifest::HeaderLine(s));
    EXPECT_EQ(read.m_strRoot, "root");
    const GenerationSettings& a = read.m_content;
    const GenerationSettings& b = s.m_content;
    EXPECT_EQ(a.m_nContentMode, b.m_nContentMode);
    EXPECT_EQ(a.m_chFill, b.m_chFill);
    EXPECT_EQ(a.m_strInputFile, b.m_strInputFile);
    EXPECT_EQ(a.m_bTextOnly, b.m_bTextOnly);
    EXPECT_EQ(a.m_bAsciiText, b.m_bAsciiText);
    EXPECT_EQ(a.m_bLineBreaks, b.m_bLineBreaks);
    EXPECT_EQ(a.m_bSequenceNumbers, b.m_bSequenceNumbers);
    EXPECT_EQ(a.m_nRecordLength, b.m_nRecordLength);
    EXPECT_EQ(a.m_nSequencePosition, b.m_nSequencePosition);
    EXPECT_EQ(a.m_nSequenceLength, b.m_nSequenceLength);
    EXPECT_EQ(a.m_dCompressRatio, b.m_dCompressRatio);
    EXPECT_EQ(a.m_bCompressWithZeros, b.m_bCompressWithZeros);
    EXPECT_EQ(a.m_dDedupeRatio, b.m_dDedupeRatio);
    EXPECT_EQ(a.m_nDedupeUnit, b.m_nDedupeUnit);
    EXPECT_EQ(read.m_nFiles, s.m_nFiles);
    EXPECT_EQ(read.m_nMinSize, s.m_nMinSize);
    EXPECT_EQ(read.m_nMaxSize, s.m_nMaxSize);
    EXPECT_EQ(read.m_spread, s.m_spread);
    EXPECT_EQ(read.m_nSeed, s.m_nSeed);
  }
}

TEST(SetManifest, PiecesOfLinesJoinIntoTheWholeManifest) {
  const TreeSettings s = Example();
  const CTreeLayout layout(s);
  TempDir dir;
  for (const ULONGLONG nCut : {0ull, 5ull, 12ull}) {
    CFile out(dir.Path("m").c_str(), CFile::modeCreate | CFile::modeWrite);
    const CString strHeader = CSetManifest::HeaderLine(s);
    out.Write(strHeader.data(), static_cast<UINT>(strHeader.size()));
    CSetManifest::WriteLines(layout, 0, nCut, out);
    CSetManifest::WriteLines(layout, nCut, s.m_nFiles, out);
    out.Close();
    EXPECT_EQ(TempDir::Read(dir.Path("m")), Manifest(s)) << "cut at " << nCut;
  }
}

TEST(SetManifest, AManifestThatDoesNotHoldIsRefusedSayingWhere) {
  const std::string strGood = Manifest(Example());
  const size_t nSecondLine = strGood.find('\n') + 1;
  const size_t nThirdLine = strGood.find('\n', nSecondLine) + 1;
  std::string strChangedSize = strGood;
  strChangedSize.insert(strGood.find('\t', nSecondLine) + 1, "0");
  struct Case {
    const char* pszName;
    std::string strText;
    const char* pszPart;
  };
  const Case cases[] = {
      {"empty", "", "empty"},
      {"another file", "hello\tworld\n", "not a set's manifest"},
      {"a later format", "korvane-set\t2\tkorvane 9.0.0\t--files=1\n0\t1\t1\n", "format 2"},
      {"an unknown option", "korvane-set\t1\tk\t--files=1\t--size=1\t--colour=red\n", "--colour=red"},
      {"options that cannot be", "korvane-set\t1\tk\t--files=1\t--size=9-3\n", "line 1"},
      {"a line changed", strChangedSize, "line 2"},
      {"a line lost", strGood.substr(0, nSecondLine) + strGood.substr(nThirdLine), "line 2"},
      {"lines missing at the end", strGood.substr(0, nThirdLine), "lists 1 of the set's 12"},
      {"a line too many", strGood + "zz\t1\t1\n", "line 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir dir;
    TreeSettings read;
    CString strError;
    EXPECT_FALSE(CSetManifest::Read(dir.Write("korvane-set.tsv", c.strText), read, strError));
    EXPECT_NE(strError.find(c.pszPart), CString::npos) << strError;
  }
}

TEST(SetManifest, AManifestThatCannotBeOpenedRaises) {
  TempDir dir;
  TreeSettings read;
  CString strError;
  EXPECT_THROW(CSetManifest::Read(dir.Path("none.tsv"), read, strError), CFileException);
}

}  // namespace
