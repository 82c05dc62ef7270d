#include "res/ProgramResources.h"

#include "lang/Translate.h"
#include "platform/window/WindowStyles.h"
#include "res/resource.h"

namespace {

using enum ControlKind;

constexpr DialogControl kControls[] = {
    {.nID = IDC_STATIC,
     .kind = Static,
     .pszText = "",
     .x = 11,
     .y = 17,
     .cx = 18,
     .cy = 20,
     .dwStyle = SS_ICON,
     .nImageID = IDR_MAINFRAME},
    {IDC_STATIC, Static, N_("Korvane(ﾌｧｲﾙ生成ﾂｰﾙ)  Version 1.0"), 40, 10, 119, 8, SS_LEFT | SS_NOPREFIX | WS_GROUP},
    {IDC_STATIC, Static, "Copyright (C) 2026 Korvane", 40, 25, 119, 8, SS_LEFT | WS_GROUP},
    {IDOK, Button, "OK", 178, 7, 32, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
};

}  // namespace

const DialogTemplate kAboutTemplate = {
    .nID = IDD_ABOUTBOX,
    .pszCaption = N_("ﾊﾞｰｼﾞｮﾝ情報"),
    .x = 0,
    .y = 0,
    .cx = 218,
    .cy = 59,
    .dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .dwExStyle = 0,
    .pszFontFace = "ＭＳ Ｐゴシック",
    .nPointSize = 9,
    .nMenuID = 0,
    .controls = kControls,
};
