#include "res/ProgramResources.h"

#include "res/resource.h"

namespace {

constexpr MenuItem kFileItems[] = {
    {"生成(&G)\tCtrl+G", ID_GENERATE},
    {nullptr, 0},
    {"終了(&X)", IDCANCEL},
};

constexpr MenuItem kHelpItems[] = {
    {"ﾄﾋﾟｯｸの検索(&H)", ID_HELP_FINDER},
    {nullptr, 0},
    {"ﾊﾞｰｼﾞｮﾝ情報(&A)", ID_APP_ABOUT},
};

constexpr MenuPopup kPopups[] = {
    {"ﾌｧｲﾙ(&F)", kFileItems},
    {"ﾍﾙﾌﾟ(&H)", kHelpItems},
};

}  // namespace

const MenuTemplate kMainMenu = {IDR_MAINFRAME, kPopups};
