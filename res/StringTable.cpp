#include "res/StringTable.h"

#include "res/resource.h"

namespace {

constexpr StringResource kStrings[] = {
    {IDS_NO_FILE_NAME, "ﾌｧｲﾙ名が指定されていません。"},
    {IDS_BAD_FILE_SIZE, "ﾌｧｲﾙｻｲｽﾞは1～ 2,147,483,647の範囲で指定してください。"},
    {IDS_GENERATED, "ﾌｧｲﾙを生成しました｡"},
    {IDS_CANCELLED_DELETE, "設定処理の途中で中断されました。\nﾌｧｲﾙは生成されていますが削除しますか?"},
    {IDS_BAD_SEQUENCE_LAYOUT, "連番の長さの指定に誤りがあります｡\n( ﾚｺｰﾄﾞ内位置 + 連番の長さ <= ﾚｺｰﾄﾞ長)"},
    {IDS_OVERWRITE, "生成ﾌｧｲﾙが既に存在します。上書きしてよろしいですか?"},
    {IDS_IS_FOLDER, "指定された生成ﾌｧｲﾙは、既にﾌｫﾙﾀﾞとして存在します。"},
    {IDS_NO_INPUT_FILE, "入力ﾌｧｲﾙが存在しません｡"},
    {IDS_INPUT_EMPTY, "入力ﾌｧｲﾙが空です｡"},
    {IDS_INPUT_IS_OUTPUT, "入力ﾌｧｲﾙと生成ﾌｧｲﾙが同じﾌｧｲﾙです｡\n別の生成ﾌｧｲﾙ名を指定してください。"},
    {IDS_OUTPUT_NOT_REGULAR, "指定された生成ﾌｧｲﾙは、通常のﾌｧｲﾙではありません｡\n(ﾃﾞﾊﾞｲｽ、ﾊﾟｲﾌﾟなど)"},
    {IDS_DIRECT_IO_REFUSED, "生成ﾌｧｲﾙのﾌｧｲﾙｼｽﾃﾑはﾀﾞｲﾚｸﾄ I/O (O_DIRECT) に対応していません。"},
    {IDS_PROMPT_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝの終了\n終了"},
    {IDS_PROMPT_GENERATE, "ﾌｧｲﾙ生成\n生成"},
    {IDS_APP_TITLE, "Korvane"},
    {IDS_PROMPT_EXIT_FRAMEWORK, "ｱﾌﾟﾘｹｰｼｮﾝの終了\n終了"},
    {IDS_PROMPT_APP_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報\nﾊﾞｰｼﾞｮﾝ情報"},
    {IDS_PROMPT_HELP_FINDER, "ﾄﾋﾟｯｸの検索\nﾄﾋﾟｯｸの検索"},
};

}  // namespace

std::span<const StringResource> ProgramStrings() { return kStrings; }
