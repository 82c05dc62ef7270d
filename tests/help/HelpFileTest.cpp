#include "platform/help/CHelpFile.h"
#include "platform/help/WinHelpContent.h"

#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "form/HelpIdTable.h"
#include "res/resource.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kShippedHelpFile = std::string(KORVANE_SOURCE_DIR) + "/res/korvane.hlp";

TEST(HelpFile, TopicsWithTitlesAndTrimmedTextsInFileOrder) {
  CHelpFile help;
  const CString strContents =
      "\xEF\xBB\xBF# comment before the first topic\r\n"
      "\r\n"
      "[104] ﾌｧｲﾙｻｲｽﾞ  \r\n"
      "\r\n"
      "first line\r\n"
      "# a comment inside a text is dropped too\r\n"
      "\r\n"
      "  indented second paragraph\r\n"
      "\r\n"
      "[7] Other\n"
      "[103] Last\n"
      "[参照] で選びます。\n"
      "[ﾌｧｲﾙ]-[生成]";
  ASSERT_TRUE(help.Parse(strContents, "x.hlp")) << help.GetError();
  EXPECT_TRUE(help.GetError().empty());
  ASSERT_EQ(help.GetTopics().size(), 3u);
  EXPECT_EQ(help.GetTopics()[0].nContext, 104u);
  EXPECT_EQ(help.GetTopics()[0].strTitle, "ﾌｧｲﾙｻｲｽﾞ");
  EXPECT_EQ(help.GetTopics()[0].strText, "first line\n\n  indented second paragraph");
  EXPECT_EQ(help.GetTopics()[1].nContext, 7u);
  EXPECT_EQ(help.GetTopics()[1].strText, "") << "a topic may have a title alone";
  EXPECT_EQ(help.GetTopics()[2].strText, "[参照] で選びます。\n[ﾌｧｲﾙ]-[生成]")
      << "a bracket not followed by a digit starts no topic";
  ASSERT_NE(help.FindTopic(103), nullptr);
  EXPECT_EQ(help.FindTopic(103)->strTitle, "Last");
  EXPECT_EQ(help.FindTopic(105), nullptr);
}

TEST(HelpFile, EmptyFileHasNoTopics) {
  CHelpFile help;
  EXPECT_TRUE(help.Parse("", "x.hlp"));
  EXPECT_TRUE(help.GetTopics().empty());
  EXPECT_EQ(help.FindTopic(103), nullptr);
}

TEST(HelpFile, RefusesMalformedFilesNamingTheLine) {
  const struct {
    const char* pszName;
    const char* pszContents;
    const char* pszLine;
  } cases[] = {
      {"letter in the number", "[1] a\n[1O4] title\n", " 2 行目"},
      {"no title", "[104]\n", " 1 行目"},
      {"blank title", "[104]   \n", " 1 行目"},
      {"no blank before the title", "[104]title\n", " 1 行目"},
      {"context 0", "[0] title\n", " 1 行目"},
      {"number beyond 32 bits", "[4294967297] title\n", " 1 行目"},
      {"no closing bracket", "[104 title\n", " 1 行目"},
      {"duplicate context", "[104] a\ntext\n[0104] b\n", " 3 行目"},
      {"text before the first topic", "# fine\n\nstray text\n[104] a\n", " 3 行目"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CHelpFile help;
    EXPECT_FALSE(help.Parse(c.pszContents, "bad.hlp"));
    EXPECT_NE(help.GetError().find("bad.hlp"), std::string::npos) << help.GetError();
    EXPECT_NE(help.GetError().find(c.pszLine), std::string::npos) << help.GetError();
    EXPECT_TRUE(help.GetTopics().empty()) << "a refused file offers no topics";
  }
}

TEST(HelpFile, MissingFileIsReportedByTheNameAskedFor) {
  TempDir dir;
  const std::string strPath = dir.Path("bin/korvane.hlp");
  CHelpFile help;
  ASSERT_TRUE(help.Parse("[103] old\n", "old.hlp"));
  EXPECT_FALSE(help.Load(strPath));
  EXPECT_EQ(help.GetError(), "ﾍﾙﾌﾟﾌｧｲﾙ " + strPath + " が見つかりません。");
  EXPECT_EQ(help.FindTopic(103), nullptr) << "a failed load forgets the previous file";
}

TEST(HelpFile, AFolderOfTheNameIsNoHelpFile) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path("korvane.hlp"));
  CHelpFile help;
  EXPECT_FALSE(help.Load(dir.Path("korvane.hlp")));
  EXPECT_NE(help.GetError().find("見つかりません"), std::string::npos);
}

TEST(HelpFile, BesideTheProgramComesBeforeTheInstalledData) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path("bin"));
  std::filesystem::create_directories(dir.Path("share/korvane"));
  const std::string strHelpPath = dir.Path("bin/korvane.hlp");
  EXPECT_EQ(CHelpFile::SearchPaths(strHelpPath),
            (std::vector<CString>{strHelpPath, dir.Path("share/korvane/korvane.hlp")}));

  dir.Write("share/korvane/korvane.hlp", "[103] installed\n");
  CHelpFile help;
  ASSERT_TRUE(help.Load(strHelpPath)) << help.GetError();
  EXPECT_EQ(help.FindTopic(103)->strTitle, "installed");

  dir.Write("bin/korvane.hlp", "[103] beside\n");
  ASSERT_TRUE(help.Load(strHelpPath)) << help.GetError();
  EXPECT_EQ(help.FindTopic(103)->strTitle, "beside");
}

TEST(HelpFile, MalformedFileOnDiskIsReportedWithItsPath) {
  TempDir dir;
  const std::string strPath = dir.Write("korvane.hlp", "[103] ok\ntext\n[1x] broken\n");
  CHelpFile help;
  EXPECT_FALSE(help.Load(strPath));
  EXPECT_EQ(help.GetError(),
            "ﾍﾙﾌﾟﾌｧｲﾙ " + strPath + " の 3 行目に誤りがあります。\n(見出しは [番号] 題名 の形で書いてください)");
}

TEST(HelpFile, MissingTopicMessageNamesFileAndNumber) {
  EXPECT_EQ(CHelpFile::MissingTopicMessage("/usr/bin/korvane.hlp", 117),
            "ﾍﾙﾌﾟﾌｧｲﾙ /usr/bin/korvane.hlp に、この項目のﾄﾋﾟｯｸ (番号 117) がありません。");
}

TEST(HelpIdTable, ContextsOfTheFormsControls) {
  const struct {
    UINT nIDControl;
    UINT nContext;
  } cases[] = {
      {IDC_OUTPUT_FILE, 103},
      {IDC_FILE_SIZE, 104},
      {IDC_SIZE_READOUT, 105},
      {IDC_CONTENT_UNDEFINED, 106},
      {IDC_CONTENT_FILL, 107},
      {IDC_CONTENT_RANDOM, 108},
      {IDC_CONTENT_REPEAT, 109},
      {IDC_FILL_NUL, 110},
      {IDC_FILL_SPACE, 110},
      {IDC_FILL_ZERO, 110},
      {IDC_TEXT_ONLY, 111},
      {IDC_INPUT_FILE, 112},
      {IDC_LINE_BREAKS, 113},
      {IDC_SEQUENCE_NUMBERS, 114},
      {IDC_RECORD_LENGTH, 115},
      {IDC_SEQUENCE_POSITION, 116},
      {IDC_SEQUENCE_LENGTH, 117},
      // No topic of their own:
      {IDC_BROWSE_OUTPUT, 0},
      {IDC_BROWSE_INPUT, 0},
      {IDC_FILE_SIZE_SPIN, 0},
      {IDC_RECORD_LENGTH_SPIN, 0},
      {IDC_SEQUENCE_POSITION_SPIN, 0},
      {IDC_SEQUENCE_LENGTH_SPIN, 0},
      {IDC_FILL_GROUP, 0},
      {IDC_INPUT_FILE_LABEL, 0},
      {IDC_RECORD_LENGTH_LABEL, 0},
      {static_cast<UINT>(-1), 0},
      {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nIDControl);
    EXPECT_EQ(CHelpFile::ContextOfControl(HelpIdTable, c.nIDControl), c.nContext);
  }
  EXPECT_EQ(std::size(HelpIdTable), 36u) << "17 pairs and the closing (0, 0)";
}

// Both help files, Japanese and English: a topic for every control, nothing malformed, and the
// English one has the same topics in the same order.
TEST(ShippedHelpFile, HasATopicForEveryControlAndNothingMalformed) {
  std::vector<UINT> orders[2];
  const std::string files[] = {kShippedHelpFile, std::string(KORVANE_SOURCE_DIR) + "/res/korvane.en.hlp"};
  for (int nFile = 0; nFile < 2; ++nFile) {
    SCOPED_TRACE(files[nFile]);
    CHelpFile help;
    ASSERT_TRUE(help.Load(files[nFile])) << help.GetError();
    std::set<UINT> contexts;
    for (const UINT* pPair = HelpIdTable; pPair[0] != 0; pPair += 2) contexts.insert(pPair[1]);
    EXPECT_EQ(contexts.size(), 15u);
    for (UINT nContext : contexts) {
      SCOPED_TRACE(nContext);
      const CHelpFile::Topic* pTopic = help.FindTopic(nContext);
      ASSERT_NE(pTopic, nullptr);
      EXPECT_FALSE(pTopic->strText.empty()) << pTopic->strTitle;
    }
    std::set<CString> titles;
    for (const CHelpFile::Topic& topic : help.GetTopics()) {
      EXPECT_TRUE(titles.insert(topic.strTitle).second) << "the topic list shows each title once: " << topic.strTitle;
      EXPECT_FALSE(topic.strText.empty()) << topic.strTitle;
      orders[nFile].push_back(topic.nContext);
    }
  }
  EXPECT_EQ(orders[1], orders[0]);
}

TEST(WinHelpContent, TheFileOfAHelpTextWithOrWithoutItsWindow) {
  const struct {
    const char* pszHelp;
    const char* pszFile;
  } cases[] = {
      {"/usr/bin/korvane.hlp>Popup1", "/usr/bin/korvane.hlp"},
      {"/usr/bin/korvane.hlp", "/usr/bin/korvane.hlp"},
      {"/tmp/a>b/korvane.hlp", "/tmp/a>b/korvane.hlp"},
      {"/tmp/a>b/korvane.hlp>Popup1", "/tmp/a>b/korvane.hlp"},
      {"korvane.hlp>", "korvane.hlp"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszHelp);
    EXPECT_EQ(HelpFileOfPath(c.pszHelp), c.pszFile);
  }
  EXPECT_EQ(HelpFileOfPath(nullptr), "");
}

TEST(WinHelpContent, PopupShowsTheTopicPairedWithTheControl) {
  const CString strHelp = kShippedHelpFile + ">Popup1";
  const struct {
    UINT nIDControl;
    const char* pszTitle;
  } cases[] = {
      {IDC_FILE_SIZE, "ﾌｧｲﾙｻｲｽﾞ"},         {IDC_SIZE_READOUT, "ﾌｧｲﾙｻｲｽﾞの表示"}, {IDC_RECORD_LENGTH, "ﾚｺｰﾄﾞ長"},
      {IDC_SEQUENCE_LENGTH, "連番の長さ"}, {IDC_FILL_NUL, "初期化する文字"},     {IDC_FILL_SPACE, "初期化する文字"},
      {IDC_FILL_ZERO, "初期化する文字"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nIDControl);
    const HelpContent content = PopupHelpContent(strHelp.c_str(), HelpIdTable, c.nIDControl);
    EXPECT_TRUE(content.bFound) << content.strText;
    EXPECT_EQ(content.strTitle, c.pszTitle);
    EXPECT_FALSE(content.strText.empty());
  }
}

TEST(WinHelpContent, ViewerExplainsWhatItCannotShow) {
  TempDir dir;
  const CString strHelpFile = dir.Write("korvane.hlp", "[103] name\ntext\n");
  const CString strHelp = strHelpFile + ">Popup1";

  const HelpContent noPair = PopupHelpContent(strHelp.c_str(), HelpIdTable, IDC_BROWSE_OUTPUT);
  EXPECT_FALSE(noPair.bFound);
  EXPECT_EQ(noPair.strText, "この項目には説明がありません。");

  const HelpContent noTopic = PopupHelpContent(strHelp.c_str(), HelpIdTable, IDC_FILE_SIZE);
  EXPECT_FALSE(noTopic.bFound);
  EXPECT_EQ(noTopic.strText, CHelpFile::MissingTopicMessage(strHelpFile, IDH_FILE_SIZE));

  const CString strMissing = dir.Path("gone.hlp");
  const HelpContent noFile = PopupHelpContent((strMissing + ">Popup1").c_str(), HelpIdTable, IDC_OUTPUT_FILE);
  EXPECT_FALSE(noFile.bFound);
  EXPECT_EQ(noFile.strText, "ﾍﾙﾌﾟﾌｧｲﾙ " + strMissing + " が見つかりません。");

  const HelpContent found = PopupHelpContent(strHelp.c_str(), HelpIdTable, IDC_OUTPUT_FILE);
  EXPECT_TRUE(found.bFound);
  EXPECT_EQ(found.strTitle, "name");
  EXPECT_EQ(found.strText, "text");
}

}  // namespace
