#include "res/StringTable.h"

#include <iterator>
#include <vector>

#include "lang/Translate.h"
#include "res/resource.h"

namespace {

constexpr StringResource kStrings[] = {
    {IDS_NO_FILE_NAME, N_("ﾌｧｲﾙ名が指定されていません。")},
    {IDS_BAD_FILE_SIZE, N_("ﾌｧｲﾙｻｲｽﾞは1～ 2,147,483,647の範囲で指定してください。")},
    {IDS_GENERATED, N_("ﾌｧｲﾙを生成しました｡")},
    {IDS_CANCELLED_DELETE, N_("設定処理の途中で中断されました。\nﾌｧｲﾙは生成されていますが削除しますか?")},
    {IDS_BAD_SEQUENCE_LAYOUT, N_("連番の長さの指定に誤りがあります｡\n( ﾚｺｰﾄﾞ内位置 + 連番の長さ <= ﾚｺｰﾄﾞ長)")},
    {IDS_OVERWRITE, N_("生成ﾌｧｲﾙが既に存在します。上書きしてよろしいですか?")},
    {IDS_IS_FOLDER, N_("指定された生成ﾌｧｲﾙは、既にﾌｫﾙﾀﾞとして存在します。")},
    {IDS_NO_INPUT_FILE, N_("入力ﾌｧｲﾙが存在しません｡")},
    {IDS_INPUT_EMPTY, N_("入力ﾌｧｲﾙが空です｡")},
    {IDS_INPUT_IS_OUTPUT, N_("入力ﾌｧｲﾙと生成ﾌｧｲﾙが同じﾌｧｲﾙです｡\n別の生成ﾌｧｲﾙ名を指定してください。")},
    {IDS_OUTPUT_NOT_REGULAR, N_("指定された生成ﾌｧｲﾙは、通常のﾌｧｲﾙではありません｡\n(ﾃﾞﾊﾞｲｽ、ﾊﾟｲﾌﾟなど)")},
    {IDS_DIRECT_IO_REFUSED, N_("生成ﾌｧｲﾙのﾌｧｲﾙｼｽﾃﾑはﾀﾞｲﾚｸﾄ I/O (O_DIRECT) に対応していません。")},
    {IDS_PROMPT_EXIT, N_("ｱﾌﾟﾘｹｰｼｮﾝの終了\n終了")},
    {IDS_PROMPT_GENERATE, N_("ﾌｧｲﾙ生成\n生成")},
    {IDS_APP_TITLE, "Korvane"},
    {IDS_PROMPT_EXIT_FRAMEWORK, N_("ｱﾌﾟﾘｹｰｼｮﾝの終了\n終了")},
    {IDS_PROMPT_APP_ABOUT, N_("ﾊﾞｰｼﾞｮﾝ情報\nﾊﾞｰｼﾞｮﾝ情報")},
    {IDS_PROMPT_HELP_FINDER, N_("ﾄﾋﾟｯｸの検索\nﾄﾋﾟｯｸの検索")},
    // The layer's own refusals, the same texts, for the program's language.
    {AFX_IDP_PARSE_INT, N_("整数を入力してください｡")},
    {AFX_IDP_PARSE_INT_RANGE, N_("%d から %d までの整数を入力してください｡")},
};

std::vector<StringResource> TranslatedStrings(Language language) {
  std::vector<StringResource> strings(std::begin(kStrings), std::end(kStrings));
  for (StringResource& string : strings) string.lpszText = Translate(string.lpszText, language);
  return strings;
}

}  // namespace

std::span<const StringResource> ProgramStrings(Language language) {
  static const std::vector<StringResource> tables[] = {TranslatedStrings(Language::Original),
                                                       TranslatedStrings(Language::English),
                                                       TranslatedStrings(Language::Japanese)};
  return tables[static_cast<int>(language)];
}
