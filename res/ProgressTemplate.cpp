#include "res/ProgramResources.h"

#include "lang/Translate.h"
#include "platform/window/WindowStyles.h"
#include "res/resource.h"

namespace {

using enum ControlKind;

constexpr DialogControl kControls[] = {
    {IDC_PROGRESS_CAPTION, Static, N_("ﾌｧｲﾙの内容を設定中です..."), 5, 5, 145, 10, SS_LEFT | WS_GROUP},
    {IDC_PROGRESS_BAR, ProgressBar, "Progress1", 10, 20, 130, 10, 0, WS_EX_CLIENTEDGE},
    {IDC_PROGRESS_PERCENT, Static, "100%", 145, 20, 20, 10, SS_LEFT | WS_GROUP},
    {IDC_PROGRESS_CANCEL, Button, N_("ｷｬﾝｾﾙ(&C)"), 55, 35, 55, 15, BS_PUSHBUTTON | WS_TABSTOP},
};

}  // namespace

const DialogTemplate kProgressTemplate = {
    .nID = IDD_PROGRESS,
    .pszCaption = N_("実行中"),
    .x = 0,
    .y = 0,
    .cx = 171,
    .cy = 53,
    .dwStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .dwExStyle = 0,
    .pszFontFace = "ＭＳ Ｐゴシック",
    .nPointSize = 9,
    .nMenuID = 0,
    .controls = kControls,
};
