#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/ContentMode.h"
#include "tests/support/TempDir.h"
#include "tree/CSetManifest.h"
#include "tree/CTreeMaker.h"

namespace {

namespace fs = std::filesystem;

TreeSettings RandomSet(const std::string& strRoot) {
  TreeSettings s;
  s.m_strRoot = strRoot;
  s.m_nFiles = 60;
  s.m_nMinSize = 1;
  s.m_nMaxSize = 300000;
  s.m_nDepth = 2;
  s.m_nWidth = 3;
  s.m_nSeed = 99;
  s.m_content.m_nContentMode = ContentRandom;
  s.m_content.m_bTextOnly = TRUE;  // drawn on a thread of each file's own
  s.m_content.m_bSequenceNumbers = TRUE;
  s.m_content.m_nRecordLength = 100;
  s.m_content.m_nSequenceLength = 5;
  return s;
}

std::map<std::string, std::string> Contents(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string strRelative = fs::relative(entry.path(), root).string();
    files[strRelative] = entry.is_regular_file() ? TempDir::Read(entry.path().string()) : "(folder)";
  }
  return files;
}

CTreeMaker::Outcome Make(const CTreeLayout& layout, int nJobs, BOOL bChecksums = FALSE) {
  CTreeMaker maker(layout, {nJobs, bChecksums, FALSE});
  const CTreeMaker::Outcome outcome = maker.MakeFiles(0, layout.Files(), nullptr);
  if (outcome == CTreeMaker::Completed) maker.Complete();
  return outcome;
}

// Each job draws from a generator of its own: the files do not depend on how many run at once.
TEST(TreeMaker, OneJobAndEightMakeTheSameTree) {
  TempDir dir;
  const TreeSettings one = RandomSet(dir.Path("one"));
  const TreeSettings eight = RandomSet(dir.Path("eight"));
  CString strRefusal;
  ASSERT_EQ(CTreeMaker::PrepareRoot(one.m_strRoot, strRefusal), CTreeMaker::RootMade);
  ASSERT_EQ(CTreeMaker::PrepareRoot(eight.m_strRoot, strRefusal), CTreeMaker::RootMade);
  const CTreeLayout layoutOne(one);
  const CTreeLayout layoutEight(eight);
  ASSERT_EQ(Make(layoutOne, 1, TRUE), CTreeMaker::Completed);
  ASSERT_EQ(Make(layoutEight, 8, TRUE), CTreeMaker::Completed);
  const auto a = Contents(one.m_strRoot);
  EXPECT_EQ(a, Contents(eight.m_strRoot));
  EXPECT_EQ(a.size(), 60u + 9 + 3 + 2) << "files, folders, manifest and sums";
  EXPECT_FALSE(a.contains(CTreeMaker::kManifestPart));
}

TEST(TreeMaker, OnlyAnEmptyFolderOrNoneTakesASet) {
  TempDir dir;
  fs::create_directory(dir.Path("empty"));
  fs::create_directory(dir.Path("full"));
  dir.Write("full/keep", "x");
  dir.Write("file", "y");
  struct Case {
    const char* pszName;
    CTreeMaker::RootState state;
  };
  const Case cases[] = {{"new", CTreeMaker::RootMade},
                        {"empty", CTreeMaker::RootWasEmpty},
                        {"full", CTreeMaker::RootRefused},
                        {"file", CTreeMaker::RootRefused}};
  for (const Case& c : cases) {
    CString strRefusal;
    EXPECT_EQ(CTreeMaker::PrepareRoot(dir.Path(c.pszName), strRefusal), c.state) << c.pszName;
    EXPECT_EQ(strRefusal.empty(), c.state != CTreeMaker::RootRefused) << c.pszName;
  }
  EXPECT_EQ(TempDir::Read(dir.Path("full/keep")), "x");
  EXPECT_EQ(TempDir::Read(dir.Path("file")), "y");
  CString strRefusal;
  EXPECT_THROW(CTreeMaker::PrepareRoot(dir.Path("none/deeper"), strRefusal), CFileException);
}

// What a set that did not complete takes away is what it made: a file another program put in one
// of its folders stays, and so does that folder.
TEST(TreeMaker, RemovingWhatWasMadeLeavesEverythingElse) {
  for (const bool bKeep : {false, true}) {
    SCOPED_TRACE(bKeep ? "complete files kept" : "all deleted");
    TempDir dir;
    const TreeSettings s = RandomSet(dir.Path("set"));
    CString strRefusal;
    CFileId made;
    ASSERT_EQ(CTreeMaker::PrepareRoot(s.m_strRoot, strRefusal, &made), CTreeMaker::RootMade);
    const CTreeLayout layout(s);
    CTreeMaker maker(layout, {4, TRUE, FALSE});
    ASSERT_EQ(maker.MakeFiles(0, layout.Files(), nullptr), CTreeMaker::Completed);
    dir.Write("set/1/1/foreign", "not the set's");
    maker.RemoveMade(&made, bKeep);
    EXPECT_EQ(TempDir::Read(dir.Path("set/1/1/foreign")), "not the set's");
    const auto left = Contents(s.m_strRoot);
    EXPECT_FALSE(left.contains(CTreeMaker::kChecksumsPart));
    EXPECT_EQ(left.contains(layout.FileAt(0).strPath), bKeep);
    if (!bKeep) {
      const std::map<std::string, std::string> only = {
          {"1", "(folder)"}, {"1/1", "(folder)"}, {"1/1/foreign", "not the set's"}};
      EXPECT_EQ(left, only);
    }
  }
}

TEST(TreeMaker, ACancelFromThePollStopsTheSet) {
  TempDir dir;
  TreeSettings s = RandomSet(dir.Path("set"));
  s.m_nFiles = 100000;
  s.m_nMaxSize = 100;
  CString strRefusal;
  CFileId made;
  ASSERT_EQ(CTreeMaker::PrepareRoot(s.m_strRoot, strRefusal, &made), CTreeMaker::RootMade);
  const CTreeLayout layout(s);
  CTreeMaker maker(layout, {3, FALSE, FALSE});
  EXPECT_EQ(maker.MakeFiles(0, layout.Files(), [](const CTreeRunner::Progress&) { return true; }),
            CTreeMaker::Cancelled);
  EXPECT_LT(maker.Done().nFiles, s.m_nFiles);
  maker.RemoveMade(&made, FALSE);
  EXPECT_FALSE(fs::exists(s.m_strRoot));
}

}  // namespace
