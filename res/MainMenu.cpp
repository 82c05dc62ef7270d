#include "res/ProgramResources.h"

#include "lang/Translate.h"
#include "res/resource.h"

namespace {

constexpr MenuItem kFileItems[] = {
    {N_("生成(&G)\tCtrl+G"), ID_GENERATE},
    {nullptr, 0},
    {N_("終了(&X)"), IDCANCEL},
};

constexpr MenuItem kHelpItems[] = {
    {N_("ﾄﾋﾟｯｸの検索(&H)"), ID_HELP_FINDER},
    {nullptr, 0},
    {N_("ﾊﾞｰｼﾞｮﾝ情報(&A)"), ID_APP_ABOUT},
};

constexpr MenuPopup kPopups[] = {
    {N_("ﾌｧｲﾙ(&F)"), kFileItems},
    {N_("ﾍﾙﾌﾟ(&H)"), kHelpItems},
};

}  // namespace

const MenuTemplate kMainMenu = {IDR_MAINFRAME, kPopups};
