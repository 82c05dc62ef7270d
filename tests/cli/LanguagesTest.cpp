#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

// What korvane-cli says, word for word, in each language the locale's variables choose: English,
// Japanese, and the texts as they always were where the locale is C, or none is set, which
// scripts and earlier tests rely on. The time and speed of a run are the only words that vary.

namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

struct Locale {
  const char* pszName;
  Variables variables;
};

const Locale kLocales[] = {
    {"en_US", {{"LANG", "en_US.UTF-8"}}},
    {"ja_JP", {{"LANG", "ja_JP.UTF-8"}}},
    {"C.UTF-8", {{"LANG", "C.UTF-8"}}},
    {"none", {}},
};

std::string Masked(const std::string& strText) {
  static const std::regex kTiming("[0-9]+\\.[0-9]+ s, [0-9.]+ [MG]iB/s");
  return std::regex_replace(strText, kTiming, "T");
}

Outcome RunIn(const std::vector<std::string>& args, const Variables& variables) {
  CliProcess::Launch launch;
  launch.env = variables;
  return CliProcess(args, launch).Finish();
}

class LanguagesTest : public ::testing::Test {
 protected:
  LanguagesTest() {
    dir.Write("one.bin", "x");
    dir.Write("zero.bin", "0");
    std::filesystem::current_path(dir.Root());
  }
  ~LanguagesTest() override { std::filesystem::current_path(m_was); }
  std::filesystem::path m_was = std::filesystem::current_path();
  TempDir dir;
};

TEST_F(LanguagesTest, EveryMessageIsTheTableInEachLanguage) {
  const struct {
    const char* pszWhat;
    std::vector<std::string> args;
    int nStatus;
    const char* pszExpected[4];  // en_US, ja_JP, C.UTF-8, none
  } cases[] = {
      {"refusal",
       {"-o", "out.bin", "-s", "0"},
       1,
       {"korvane-cli: --size: Give a file size from 1 to 9,223,372,036,854,775,807.\n",
        "korvane-cli: --size: ﾌｧｲﾙｻｲｽﾞは1～ 9,223,372,036,854,775,807の範囲で指定してください。\n",
        "korvane-cli: --size: ﾌｧｲﾙｻｲｽﾞは1～ 9,223,372,036,854,775,807の範囲で指定してください。\n",
        "korvane-cli: --size: ﾌｧｲﾙｻｲｽﾞは1～ 9,223,372,036,854,775,807の範囲で指定してください。\n"}},
      {"malformed size",
       {"-o", "out.bin", "-s", "1GBB"},
       1,
       {"korvane-cli: --size: Enter a whole number.\n", "korvane-cli: --size: 整数を入力してください｡\n",
        "korvane-cli: --size: 整数を入力してください｡\n", "korvane-cli: --size: 整数を入力してください｡\n"}},
      {"success",
       {"-o", "made.bin", "-s", "1KB", "-m", "fill", "-f", "zero", "-y"},
       0,
       {"The file was made. 1000 bytes, fill zero, T\n", "ﾌｧｲﾙを生成しました｡ 1000 ﾊﾞｲﾄ, ｾﾞﾛで初期化, T\n",
        "ﾌｧｲﾙを生成しました｡ 1000 bytes, fill zero, T\n", "ﾌｧｲﾙを生成しました｡ 1000 bytes, fill zero, T\n"}},
      {"success of random content",
       {"-o", "made.bin", "-s", "1K", "--seed", "3", "-y"},
       0,
       {"The file was made. 1024 bytes, random, seed 3, T\n", "ﾌｧｲﾙを生成しました｡ 1024 ﾊﾞｲﾄ, 乱数, ｼｰﾄﾞ 3, T\n",
        "ﾌｧｲﾙを生成しました｡ 1024 bytes, random, seed 3, T\n", "ﾌｧｲﾙを生成しました｡ 1024 bytes, random, seed 3, T\n"}},
      {"verify difference",
       {"--verify", "-o", "one.bin", "-s", "1", "-m", "fill"},
       4,
       {"korvane-cli: one.bin differs at offset 0: expected 0x00, found 0x78 'x'\n",
        "korvane-cli: one.bin はｵﾌｾｯﾄ 0 で異なります: 期待 0x00, 実際 0x78 'x'\n",
        "korvane-cli: one.bin differs at offset 0: expected 0x00, found 0x78 'x'\n",
        "korvane-cli: one.bin differs at offset 0: expected 0x00, found 0x78 'x'\n"}},
      {"verify difference in length",
       {"--verify", "-o", "zero.bin", "-s", "2", "-m", "fill", "-f", "zero"},
       4,
       {"korvane-cli: zero.bin differs in length: expected 2 bytes, found 1; the bytes both have match\n",
        "korvane-cli: zero.bin は長さが異なります: 期待 2 ﾊﾞｲﾄ, 実際 1。両方にあるﾊﾞｲﾄは一致します\n",
        "korvane-cli: zero.bin differs in length: expected 2 bytes, found 1; the bytes both have match\n",
        "korvane-cli: zero.bin differs in length: expected 2 bytes, found 1; the bytes both have match\n"}},
      {"file error naming the folder that is missing, with the system's reason",
       {"-o", "no-folder/out.bin", "-s", "1"},
       2,
       {"korvane-cli: The file no-folder is not found. (No such file or directory)\n",
        "korvane-cli: ﾌｧｲﾙ no-folder が見つかりません。 (そのようなファイルやディレクトリはありません)\n",
        "korvane-cli: ﾌｧｲﾙ no-folder が見つかりません。 (No such file or directory)\n",
        "korvane-cli: ﾌｧｲﾙ no-folder が見つかりません。 (No such file or directory)\n"}},
      {"a set below a folder that is not there",
       {"--tree", "no-folder/set", "--files", "1", "--size", "1", "--seed", "1"},
       2,
       {"korvane-cli: The file no-folder is not found. (No such file or directory)\n",
        "korvane-cli: ﾌｧｲﾙ no-folder が見つかりません。 (そのようなファイルやディレクトリはありません)\n",
        "korvane-cli: ﾌｧｲﾙ no-folder が見つかりません。 (No such file or directory)\n",
        "korvane-cli: ﾌｧｲﾙ no-folder が見つかりません。 (No such file or directory)\n"}},
      {"existing output without a terminal",
       {"-o", "one.bin", "-s", "1"},
       1,
       {"korvane-cli: --output: The output file already exists. Replace it?\n"
        "korvane-cli: --output: not replaced: there is no terminal to ask; give --overwrite to replace it\n",
        "korvane-cli: --output: 生成ﾌｧｲﾙが既に存在します。上書きしてよろしいですか?\n"
        "korvane-cli: --output: 上書きしません: 尋ねる端末がありません。上書きするには --overwrite を指定してください\n",
        "korvane-cli: --output: 生成ﾌｧｲﾙが既に存在します。上書きしてよろしいですか?\n"
        "korvane-cli: --output: not replaced: there is no terminal to ask; give --overwrite to replace it\n",
        "korvane-cli: --output: 生成ﾌｧｲﾙが既に存在します。上書きしてよろしいですか?\n"
        "korvane-cli: --output: not replaced: there is no terminal to ask; give --overwrite to replace it\n"}},
      {"set report",
       {"--tree", "set", "--files", "3", "--size", "10-20", "--seed", "5", "-m", "fill"},
       0,
       {"korvane-cli: made the set set: 3 files, 40 bytes (10-20, log), fill nul, seed 5, T\n",
        "korvane-cli: ｾｯﾄ set を作りました: 3 ﾌｧｲﾙ, 40 ﾊﾞｲﾄ (10-20, 対数), ﾇﾙで初期化, ｼｰﾄﾞ 5, T\n",
        "korvane-cli: made the set set: 3 files, 40 bytes (10-20, log), fill nul, seed 5, T\n",
        "korvane-cli: made the set set: 3 files, 40 bytes (10-20, log), fill nul, seed 5, T\n"}},
      {"set verify report",
       {"--verify", "--tree", "set"},
       4,
       {"korvane-cli: set/1 differs at offset 0: expected 0x00, found 0x7A 'z'\nkorvane-cli: set/2 is missing\n"
        "korvane-cli: set: 2 of 3 files not as expected (1 differ, 1 missing, 0 unreadable)\n",
        "korvane-cli: set/1 はｵﾌｾｯﾄ 0 で異なります: 期待 0x00, 実際 0x7A 'z'\nkorvane-cli: set/2 がありません\n"
        "korvane-cli: set: 3 ﾌｧｲﾙのうち 2 ﾌｧｲﾙが期待どおりではありません (異なる 1, ない 1, 読めない 0)\n",
        "korvane-cli: set/1 differs at offset 0: expected 0x00, found 0x7A 'z'\nkorvane-cli: set/2 is missing\n"
        "korvane-cli: set: 2 of 3 files not as expected (1 differ, 1 missing, 0 unreadable)\n",
        "korvane-cli: set/1 differs at offset 0: expected 0x00, found 0x7A 'z'\nkorvane-cli: set/2 is missing\n"
        "korvane-cli: set: 2 of 3 files not as expected (1 differ, 1 missing, 0 unreadable)\n"}},
      {"usage error of conflicting options",
       {"-o", "out.bin", "-s", "1", "-m", "fill", "--seed", "1"},
       64,
       {"korvane-cli: --seed cannot be used with --mode fill\nTry 'korvane-cli --help' for more information.\n",
        "korvane-cli: --seed は --mode fill と一緒には使えません\n詳しくは 'korvane-cli --help' を実行してください。\n",
        "korvane-cli: --seed cannot be used with --mode fill\nTry 'korvane-cli --help' for more information.\n",
        "korvane-cli: --seed cannot be used with --mode fill\nTry 'korvane-cli --help' for more information.\n"}},
      {"usage error",
       {"--frobnicate"},
       64,
       {"korvane-cli: unknown option '--frobnicate'\nTry 'korvane-cli --help' for more information.\n",
        "korvane-cli: 不明なｵﾌﾟｼｮﾝ '--frobnicate'\n詳しくは 'korvane-cli --help' を実行してください。\n",
        "korvane-cli: unknown option '--frobnicate'\nTry 'korvane-cli --help' for more information.\n",
        "korvane-cli: unknown option '--frobnicate'\nTry 'korvane-cli --help' for more information.\n"}},
  };
  for (const auto& c : cases) {
    for (size_t l = 0; l < std::size(kLocales); ++l) {
      SCOPED_TRACE(testing::Message() << c.pszWhat << ", " << kLocales[l].pszName);
      // The set made afresh for its report; for its verify, one file changed and one taken away.
      if (c.args[0] == "--tree") std::filesystem::remove_all("set");
      if (c.args.size() > 1 && c.args[1] == "--tree") {
        dir.Write("set/1", "zz");
        std::filesystem::remove("set/2");
      }
      const Outcome outcome = RunIn(c.args, kLocales[l].variables);
      EXPECT_EQ(outcome.nStatus, c.nStatus);
      EXPECT_EQ(Masked(outcome.strErr), c.pszExpected[l]);
    }
  }
}

// The members of a report for scripts are the same whatever the language.
TEST_F(LanguagesTest, JsonMembersAreTheSameInEveryLanguage) {
  const std::vector<std::string> runs[] = {
      {"--verify", "-o", "one.bin", "-s", "1", "-m", "fill", "--json"},
      {"-o", "no-folder/out.bin", "-s", "1", "--json"},
      {"-o", "made.bin", "-s", "1K", "--seed", "3", "-y", "--json"},
      {"-o", "out.bin", "-s", "0", "--json"},
  };
  static const std::regex kMember("\"([a-z_]+)\":");
  for (const auto& args : runs) {
    SCOPED_TRACE(args[args.size() - 2]);
    std::vector<std::string> members[std::size(kLocales)];
    for (size_t l = 0; l < std::size(kLocales); ++l) {
      const Outcome outcome = RunIn(args, kLocales[l].variables);
      for (std::sregex_iterator it(outcome.strOut.begin(), outcome.strOut.end(), kMember), end; it != end; ++it) {
        members[l].push_back((*it)[1]);
      }
      ASSERT_FALSE(members[l].empty()) << outcome.strOut;
      EXPECT_EQ(members[l], members[0]) << kLocales[l].pszName << ": " << outcome.strOut;
    }
  }
}

}  // namespace
