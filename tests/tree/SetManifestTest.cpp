#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/ManifestOptions.h"
#include "engine/ContentMode.h"
#include "platform/messages/StringResource.h"
#include "res/StringTable.h"
#include "tests/support/TempDir.h"
#include "tree/CSetManifest.h"

namespace {

// The manifest at strPath read as korvane-cli reads it, with the set's folder strRoot.
BOOL Read(const std::string& strPath, const std::string& strRoot, TreeSettings& read, CString& strError,
          const CTreePart* pPart = nullptr, ULONGLONG nMostFiles = ~ULONGLONG{0}, const CString& strInput = "") {
  AfxSetStringTable(ProgramStrings());
  read.m_strRoot = strRoot;
  const auto readOptions = [&](const std::vector<CString>& options, TreeSettings& s) {
    GenerationSettings named;
    named.m_strInputFile = strInput;
    return ReadManifestOptions(options, named, s);
  };
  return CSetManifest::Read(strPath, readOptions, read, strError, pPart, nMostFiles);
}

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
  repeat.m_content.m_strInputFile = "some where/in=put.bin";
  repeat.m_spread = SizeSpread::Log;
  TreeSettings shaped = Example();
  shaped.m_content.m_bTextOnly = FALSE;
  shaped.m_content.m_dCompressRatio = 1.1;
  shaped.m_content.m_bCompressWithZeros = TRUE;
  shaped.m_content.m_dDedupeRatio = 1000000;
  shaped.m_content.m_nDedupeUnit = 8192;
  TreeSettings ascii = Example();
  ascii.m_content.m_bTextOnly = FALSE;
  ascii.m_content.m_bAsciiText = TRUE;
  for (const TreeSettings& s : {Example(), fill, repeat, shaped, ascii}) {
    TempDir dir;
    const std::string strPath = dir.Write("korvane-set.tsv", Manifest(s));
    // The input of repeat content lies inside the set's folder, where it is read.
    std::filesystem::create_directory(dir.Path("some where"));
    dir.Write("some where/in=put.bin", "the input");
    TreeSettings read;
    CString strError;
    ASSERT_TRUE(Read(strPath, dir.Root().string(), read, strError)) << strError;
    TreeSettings written = s;
    if (s.m_content.m_nContentMode == ContentRepeatInput)
      written.m_content.m_strInputFile = dir.Path("some where/in=put.bin");
    EXPECT_EQ(CSetManifest::HeaderLine(read), CSetManifest::HeaderLine(written));
    EXPECT_EQ(read.m_strRoot, dir.Root().string());
    const GenerationSettings& a = read.m_content;
    const GenerationSettings& b = written.m_content;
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

// A first line of the format with these options after the version.
std::string FirstLine(const std::string& strOptions) { return "korvane-set\t1\tkorvane 1.0.0\t" + strOptions + "\n"; }

// A manifest is outside input: its first line is held to every check of the command line, its
// input to the set's folder, its numbers to what the file can hold, all before a file is read.
TEST(SetManifest, AFirstLineTheCommandLineWouldRefuseIsRefusedSayingWhy) {
  const std::string strSet = "--files=3\t--size=1024\t--seed=1\t";
  struct Case {
    std::string strOptions;
    const char* pszSaid;
  };
  const Case cases[] = {
      {strSet + "--mode=repeat\t--input=/etc/shadow", "--input=/etc/shadow lies outside"},
      {strSet + "--mode=repeat\t--input=../outside.bin", "lies outside"},
      {strSet + "--mode=repeat\t--input=a/../../outside.bin", "lies outside"},
      {strSet + "--mode=repeat\t--input=link.bin", "is a link"},
      {strSet + "--mode=repeat\t--input=linked/in.bin", "is a link"},
      {strSet + "--mode=repeat\t--input=gone.bin", "gone.bin, inside"},
      {strSet + "--mode=repeat", "repeat content without --input"},
      {strSet + "--mode=random\t--content=/etc/shadow", "--content=/etc/shadow lies outside"},
      {strSet + "--mode=random\t--content=link.bin", "--content=link.bin: "},
      {strSet + "--mode=random\t--content=gone.profile", "the set's content profile"},
      {strSet + "--mode=repeat\t--input=empty.bin", "--input: "},
      {strSet + "--mode=fill\t--sequence-numbers\t--record-length=1\t--sequence-position=2147483647",
       "--sequence-position: "},
      {strSet + "--mode=fill\t--sequence-numbers\t--record-length=10\t--sequence-position=5\t--sequence-length=6",
       "--sequence-length: "},
      {strSet + "--line-breaks\t--record-length=0", "--record-length: "},
      {strSet + "--mode=random\t--dedupe-ratio=2\t--dedupe-unit=0", "--dedupe-unit takes a power of two"},
      {strSet + "--mode=random\t--dedupe-ratio=2\t--dedupe-unit=511", "--dedupe-unit takes a power of two"},
      {strSet + "--mode=random\t--dedupe-unit=4096", "--dedupe-unit needs --dedupe-ratio"},
      {strSet + "--mode=random\t--compress-ratio=1e+02", "--compress-ratio takes a decimal"},
      {strSet + "--mode=random\t--compress-ratio=0", "--compress-ratio takes a decimal"},
      {strSet + "--mode=fill\t--text-only", "cannot be used with --mode fill"},
      {strSet + "--mode=random\t--text-only\t--compress-ratio=2", "cannot be used with --text-only"},
      {strSet + "--depth=33", "--depth takes a number from 0 to 32"},
      {strSet + "--depth=20\t--width=10", "too many folders"},
      {"--files=3\t--size=0\t--seed=1", "--size: "},
      {"--files=3\t--size=9-3\t--seed=1", "the smallest size is larger than the largest"},
      {"--files=3\t--size=9223372036854775808\t--seed=1", "a size goes up to 9223372036854775807"},
      {"--files=0\t--size=1\t--seed=1", "--files takes a number from 1"},
      {"--files=18446744073709551615\t--size=1\t--seed=1", "--files takes a number from 1"},
      {"--files=1000000000000000000\t--size=1\t--seed=1", "but the rest of the manifest has room for the lines of 0"},
      {"--files=3\t--size=1\t--seed=4294967296", "--seed takes a number from 0 to 4294967295"},
      {"--files=3\t--size=1\t--seed=1\t--files=4", "--files is given twice with different values"},
      {"--files=3\t--size=1", "no --seed"},
      {"--size=1\t--seed=1", "no --files"},
      {strSet + "--jobs=3", "cannot read '--jobs=3'"},
      {strSet + "--checksums", "cannot read '--checksums'"},
      {strSet + "--verify", "cannot read '--verify'"},
      {strSet + "--help", "cannot read '--help'"},
      {strSet + "--see=1", "cannot read '--see=1'"},
      {strSet + "-m\trandom", "cannot read '-m'"},
      {strSet + "--mode\trandom", "cannot read '--mode'"},
      {strSet + "--line-breaks=yes", "cannot read '--line-breaks=yes'"},
      {strSet + "--mode=repeat\t--input=a\x1b[2Jb", "cannot read"},
      {strSet + "--colour=red", "cannot read '--colour=red'"},
  };
  TempDir dir;
  dir.Write("empty.bin", "");
  std::filesystem::create_symlink("/etc/hostname", dir.Path("link.bin"));
  std::filesystem::create_directory(dir.Path("elsewhere"));
  dir.Write("elsewhere/in.bin", "not the set's");
  std::filesystem::create_directory_symlink(dir.Path("elsewhere"), dir.Path("linked"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strOptions);
    TreeSettings read;
    CString strError;
    EXPECT_FALSE(
        Read(dir.Write("korvane-set.tsv", FirstLine(c.strOptions) + "0\t1\t1\n"), dir.Root().string(), read, strError));
    EXPECT_NE(strError.find("korvane-set.tsv: line 1: "), CString::npos) << strError;
    EXPECT_NE(strError.find(c.pszSaid), CString::npos) << strError;
    for (const char ch : strError) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << strError;
  }
}

// The command line's --input names the input of a set of repeat content in place of the manifest's.
TEST(SetManifest, TheCommandLinesInputStandsInForTheManifests) {
  TempDir dir;
  const std::string strInput = dir.Write("input.bin", "abc");
  TreeSettings s;
  s.m_nFiles = 1;
  s.m_content.m_nContentMode = ContentRepeatInput;
  s.m_content.m_strInputFile = "/elsewhere/input.bin";
  const std::string strPath = dir.Write("korvane-set.tsv", Manifest(s));
  TreeSettings read;
  CString strError;
  ASSERT_TRUE(Read(strPath, dir.Root().string(), read, strError, nullptr, ~ULONGLONG{0}, strInput)) << strError;
  EXPECT_EQ(read.m_content.m_strInputFile, strInput);
  TreeSettings fill;
  fill.m_nFiles = 1;
  fill.m_content.m_nContentMode = ContentFillCharacter;
  EXPECT_FALSE(Read(dir.Write("korvane-set.tsv", Manifest(fill)), dir.Root().string(), read, strError, nullptr,
                    ~ULONGLONG{0}, strInput));
  EXPECT_NE(strError.find("--input cannot be given: the set in " + dir.Root().string() + " is not of repeat content"),
            CString::npos)
      << strError;
}

TEST(SetManifest, FileLinesThatDoNotHoldAreRefusedSayingWhere) {
  const std::string strGood = Manifest(Example());
  const size_t nSecondLine = strGood.find('\n') + 1;
  const size_t nThirdLine = strGood.find('\n', nSecondLine) + 1;
  const std::string strFirstFile = strGood.substr(nSecondLine, nThirdLine - nSecondLine);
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
      {"a format that moves the cursor", "korvane-set\t\x1b[2J\tk\n", "format \\x1B[2J, which"},
      {"an absolute path that moves the cursor",
       strGood.substr(0, nSecondLine) + "/\x1b[2J\t1\t1\n" + strGood.substr(nThirdLine), "line 2 names '/\\x1B[2J'"},
      {"a line changed", strChangedSize, "line 2 is not the set's file 0"},
      {"a line lost", strGood.substr(0, nSecondLine) + strGood.substr(nThirdLine),
       "line 2 is the set's file 1: the line of file 0 is missing"},
      {"a line twice", strGood.substr(0, nThirdLine) + strFirstFile + strGood.substr(nThirdLine),
       "line 3 repeats the line before it"},
      {"the last line missing", strGood.substr(0, strGood.rfind('\n', strGood.size() - 2) + 1),
       "lists 11 of the set's 12"},
      {"cut after a line", strGood.substr(0, nThirdLine),
       "--files=12, but the rest of the manifest has room for the lines of 2"},
      {"a line too many", strGood + "zz\t1\t1\n", "line 14 is one too many"},
      {"an absolute path", strGood.substr(0, nSecondLine) + "/etc/passwd\t1\t1\n" + strGood.substr(nThirdLine),
       "line 2 names '/etc/passwd', which is no file of the set's folder"},
      {"a path that climbs", strGood.substr(0, nSecondLine) + "0/../../x\t1\t1\n" + strGood.substr(nThirdLine),
       "line 2 names '0/../../x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir dir;
    TreeSettings read;
    CString strError;
    EXPECT_FALSE(Read(dir.Write("korvane-set.tsv", c.strText), dir.Root().string(), read, strError));
    EXPECT_NE(strError.find(c.pszPart), CString::npos) << strError;
    for (const char ch : strError) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << strError;
  }
}

// A piece lists only its part's files, so its number of files is held to its caller's bound
// before the pass over every size that finds the part: a claim of 10^18 files ends at once.
TEST(SetManifest, APieceClaimingMoreFilesThanTheFileSystemHoldsIsRefused) {
  TempDir dir;
  const CTreePart part(1, 2);
  for (const char* pszFiles : {"1000000000000000000", "9223372036854775807"}) {
    SCOPED_TRACE(pszFiles);
    TreeSettings read;
    CString strError;
    const std::string strPath =
        dir.Write("korvane-set.tsv.1-of-2",
                  FirstLine(std::string("--files=") + pszFiles + "\t--size=1-9\t--seed=1") + "0\t1\t1\n");
    EXPECT_FALSE(Read(strPath, dir.Root().string(), read, strError, &part, 1000000));
    EXPECT_NE(strError.find("is more files than the file system that holds the set can have (1000000)"), CString::npos)
        << strError;
  }
}

TEST(SetManifest, AManifestThatCannotBeOpenedRaises) {
  TempDir dir;
  TreeSettings read;
  CString strError;
  EXPECT_THROW(Read(dir.Path("none.tsv"), dir.Root().string(), read, strError), CFileException);
}

}  // namespace
