#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ContentMode.h"
#include "tests/support/TempDir.h"
#include "tree/CTreeMaker.h"
#include "tree/CTreeVerifier.h"

namespace {

namespace fs = std::filesystem;

TreeSettings DamagedSet(const TempDir& dir) {
  TreeSettings s;
  s.m_strRoot = dir.Path("set");
  s.m_nFiles = 200;
  s.m_nMinSize = 1;
  s.m_nMaxSize = 400000;
  s.m_nDepth = 1;
  s.m_nWidth = 5;
  s.m_nSeed = 21;
  s.m_content.m_nContentMode = ContentRandom;
  CString strRefusal;
  EXPECT_EQ(CTreeMaker::PrepareRoot(s.m_strRoot, strRefusal), CTreeMaker::RootMade);
  const CTreeLayout layout(s);
  CTreeMaker maker(layout, {4, FALSE, FALSE});
  EXPECT_EQ(maker.MakeFiles(0, layout.Files(), nullptr), CTreeMaker::Completed);
  // Every other file's last byte: each is read to its end, the large ones long after the small.
  for (ULONGLONG i = 0; i < layout.Files(); i += 2) {
    const std::string strFile = s.m_strRoot + "/" + layout.FileAt(i).strPath;
    std::fstream byte(strFile, std::ios::in | std::ios::out | std::ios::binary);
    const auto nLast = static_cast<std::streamoff>(fs::file_size(strFile) - 1);
    const char chWas = static_cast<char>(byte.seekg(nLast).get());
    byte.seekp(nLast).put(static_cast<char>(~chWas));
  }
  return s;
}

// However little a job may run ahead, and however many run, the reports come in index order.
TEST(TreeVerifier, ReportsComeInIndexOrderWhateverTheWindow) {
  TempDir dir;
  const TreeSettings s = DamagedSet(dir);
  const CTreeLayout layout(s);
  std::vector<std::string> expected;
  for (ULONGLONG i = 0; i < layout.Files(); i += 2) expected.push_back(layout.FileAt(i).strPath);
  for (const auto& [nJobs, nAhead] : {std::pair{8, 1ULL}, std::pair{3, 2ULL}, std::pair{8, 64ULL}}) {
    SCOPED_TRACE(testing::Message() << nJobs << " jobs, " << nAhead << " ahead each");
    CTreeVerifier verifier(layout, nJobs, nAhead);
    CTreeVerifier::Summary summary;
    std::vector<std::string> told;
    verifier.VerifyFiles(
        0, layout.Files(), [&](const CTreeVerifier::FileReport& r) { told.push_back(r.strPath); }, nullptr, summary);
    EXPECT_EQ(told, expected);
    EXPECT_EQ(summary.nChecked, layout.Files());
    EXPECT_EQ(summary.nDiffer, expected.size());
  }
}

}  // namespace
