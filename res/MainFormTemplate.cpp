#include "res/ProgramResources.h"

#include "lang/Translate.h"
#include "platform/window/WindowStyles.h"
#include "res/resource.h"

namespace {

using enum ControlKind;

constexpr DWORD kLabel = SS_LEFT | WS_GROUP;
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kLayoutEdit = WS_BORDER | WS_TABSTOP;
constexpr DWORD kLayoutSpin = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS;

// Template order is tab order; each up-down takes the control before it as its buddy.
constexpr DialogControl kControls[] = {
    {IDC_STATIC, Static, N_("生成するﾌｧｲﾙ名(&N):"), 5, 12, 75, 10, kLabel},
    {IDC_OUTPUT_FILE, ComboBox, "", 80, 10, 110, 105, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
    {IDC_BROWSE_OUTPUT, Button, N_("参照(&B)..."), 200, 10, 40, 15, kButton},
    {IDC_STATIC, Static, N_("ﾌｧｲﾙｻｲｽﾞ(&S):"), 5, 32, 50, 10, kLabel},
    {IDC_FILE_SIZE, Edit, "", 80, 30, 50, 12, ES_LEFT | WS_BORDER | WS_TABSTOP},
    {IDC_FILE_SIZE_SPIN, UpDown, "Spin1", 125, 30, 9, 10, UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS},
    {IDC_SIZE_READOUT, Static, "(999,999KB 999MB)", 135, 32, 80, 10, kLabel},
    {IDC_STATIC, Button, N_("生成するﾌｧｲﾙの内容"), 5, 50, 240, 85, BS_GROUPBOX | WS_GROUP},
    {IDC_CONTENT_UNDEFINED, Button, N_("不定(最速)(&X)"), 10, 65, 75, 10, kRadio},
    {IDC_CONTENT_FILL, Button, N_("文字で初期化する(&C)"), 10, 80, 75, 10, kRadio},
    {IDC_CONTENT_RANDOM, Button, N_("乱数をうめる(&R)"), 10, 95, 75, 10, kRadio},
    {IDC_CONTENT_REPEAT, Button, N_("入力ﾌｧｲﾙの内容を繰り返す(&I)"), 10, 110, 104, 10, kRadio},
    {IDC_FILL_GROUP, Button, N_("初期化する文字"), 115, 60, 125, 25, BS_GROUPBOX | WS_GROUP},
    {IDC_FILL_NUL, Button, N_("ﾇﾙ(&U)"), 120, 70, 35, 10, kRadio},
    {IDC_FILL_SPACE, Button, N_("空白(&P)"), 160, 70, 35, 10, kRadio},
    {IDC_FILL_ZERO, Button, N_("ｾﾞﾛ(&Z)"), 200, 70, 35, 10, kRadio},
    {IDC_TEXT_ONLY, Button, N_("発生させる乱数は文字のみ(&H)"), 115, 90, 110, 10, kCheck},
    {IDC_INPUT_FILE_LABEL, Static, N_("入力するﾌｧｲﾙ(&L):"), 115, 105, 65, 10, kLabel},
    {IDC_INPUT_FILE, Edit, "", 115, 115, 85, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {IDC_BROWSE_INPUT, Button, N_("参照(&O)..."), 205, 113, 35, 15, kButton},
    {IDC_STATIC, Button, N_("連番・改行の設定"), 5, 140, 240, 60, BS_GROUPBOX},
    {IDC_LINE_BREAKS, Button, N_("ﾚｺｰﾄﾞの区切りに改行を入れる(&V)"), 10, 155, 113, 10, kCheck},
    {IDC_SEQUENCE_NUMBERS, Button, N_("ﾚｺｰﾄﾞ単位に連番を振る(&Q)"), 10, 170, 115, 10, kCheck},
    {IDC_RECORD_LENGTH_LABEL, Static, N_("ﾚｺｰﾄﾞ長(&D):"), 165, 153, 40, 10, kLabel},
    {IDC_RECORD_LENGTH, Edit, "", 205, 150, 35, 12, kLayoutEdit},
    {IDC_RECORD_LENGTH_SPIN, UpDown, "Spin1", 235, 150, 9, 10, kLayoutSpin},
    {IDC_SEQUENCE_POSITION_LABEL, Static, N_("連番のﾚｺｰﾄﾞ内位置(&P):"), 130, 168, 69, 8, kLabel},
    {IDC_SEQUENCE_POSITION, Edit, "", 205, 165, 35, 12, kLayoutEdit},
    {IDC_SEQUENCE_POSITION_SPIN, UpDown, "Spin1", 235, 165, 9, 10, kLayoutSpin},
    {IDC_SEQUENCE_LENGTH_LABEL, Static, N_("連番の長さ(&E):"), 155, 183, 50, 10, kLabel},
    {IDC_SEQUENCE_LENGTH, Edit, "", 205, 180, 35, 12, kLayoutEdit},
    {IDC_SEQUENCE_LENGTH_SPIN, UpDown, "Spin1", 235, 180, 9, 10, kLayoutSpin},
};

}  // namespace

const DialogTemplate kMainFormTemplate = {
    .nID = IDD_GENERATOR_DIALOG,
    .pszCaption = N_("Korvane(ﾌｧｲﾙ生成ﾂｰﾙ)"),
    .x = 0,
    .y = 0,
    .cx = 251,
    .cy = 208,
    .dwStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT,
    .dwExStyle = WS_EX_APPWINDOW | WS_EX_CONTEXTHELP | WS_EX_CLIENTEDGE,
    .pszFontFace = "ＭＳ Ｐゴシック",
    .nPointSize = 9,
    .nMenuID = IDR_MAINFRAME,
    .controls = kControls,
};
