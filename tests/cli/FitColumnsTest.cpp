#include <string>

#include <gtest/gtest.h>

#include "cli/FitColumns.h"

// How a progress line is fitted to a terminal: the path gives way from its start, then the line
// is cut at its end, never inside a character, and what the terminal would not show as one
// character is shown as '?'.

namespace {

TEST(FitColumns, CharactersAreCountedAsATerminalShowsThem) {
  struct Case {
    const char* pszText;
    int nColumns;
  };
  const Case cases[] = {
      {"abc", 3},
      {"ﾌｧｲﾙ", 4},         // half-width katakana
      {"設定中です", 10},  // wide
      {"残り 0:07", 9},
      {"e\xcc\x81", 1},  // e and a combining acute accent
      {"a\xff"
       "b",
       3},                      // a byte of no character
      {"\xe3\x81", 2},          // a character cut short: each byte
      {"\xc0\xaf", 2},          // an overlong form
      {"\xed\xa0\x80", 3},      // a surrogate
      {"a\nb\x1b", 4},          // controls
      {"\xf0\x9f\x98\x80", 2},  // an emoji
  };
  for (const Case& c : cases) EXPECT_EQ(ColumnsOf(c.pszText), c.nColumns) << c.pszText;
}

TEST(FitColumns, ThePathGivesWayFirstThenTheEnd) {
  struct Case {
    const char* pszPath;
    const char* pszRest;
    int nColumns;
    const char* pszFitted;
  };
  const Case cases[] = {
      {"/data/set", ": 3 / 9 files", 0, "/data/set: 3 / 9 files"},   // no limit
      {"/data/set", ": 3 / 9 files", 23, "/data/set: 3 / 9 files"},  // fits, the last column free
      {"/data/set", ": 3 / 9 files", 22, "...a/set: 3 / 9 files"},
      {"/data/set", ": 3 / 9 files", 17, "...: 3 / 9 files"},
      {"/data/set", ": 3 / 9 files", 10, "...: 3 / "},
      {"/データ/set", ": 1", 10, "...set: 1"},
      {"/データ/set", ": 1", 12, ".../set: 1"},  // a wide character is not halved
      {"/データ/set", ": 1", 13, "...タ/set: 1"},
      {"", "ﾌｧｲﾙの内容を設定中です...  50%", 12, "ﾌｧｲﾙの内容"},
      {"", "ﾌｧｲﾙの内容を設定中です...  50%", 13, "ﾌｧｲﾙの内容を"},
      {"", "ﾌｧｲﾙの内容を設定中です...  50%", 14, "ﾌｧｲﾙの内容を"},
      {"/a\nb", ": 1", 0, "/a?b: 1"},
      {"/a\xff", ": 1", 10, "/a?: 1"},
      {"/a\xff", ": 1", 5, "...:"},
      {"/a\xff", ": 1", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pszPath << c.pszRest << " in " << c.nColumns);
    const std::string strFitted = FitToColumns(c.pszPath, c.pszRest, c.nColumns);
    EXPECT_EQ(strFitted, c.pszFitted);
    if (c.nColumns > 0) {
      EXPECT_LT(ColumnsOf(strFitted), c.nColumns);
    }
  }
}

}  // namespace
