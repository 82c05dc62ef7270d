#pragma once

#include "platform/runtime/WinTypes.h"
#include "res/resource.h"

// Pairs of (control ID, help context) for pop-up help on the main form, ended by (0, 0). The
// browse buttons, the spins, the group boxes and the labels have no topic of their own.
inline constexpr UINT HelpIdTable[] = {
    IDC_OUTPUT_FILE,
    IDH_OUTPUT_FILE,
    IDC_FILE_SIZE,
    IDH_FILE_SIZE,
    IDC_SIZE_READOUT,
    IDH_SIZE_READOUT,
    IDC_CONTENT_UNDEFINED,
    IDH_CONTENT_UNDEFINED,
    IDC_CONTENT_FILL,
    IDH_CONTENT_FILL,
    IDC_CONTENT_RANDOM,
    IDH_CONTENT_RANDOM,
    IDC_CONTENT_REPEAT,
    IDH_CONTENT_REPEAT,
    IDC_FILL_NUL,
    IDH_FILL_CHARACTER,
    IDC_FILL_SPACE,
    IDH_FILL_CHARACTER,
    IDC_FILL_ZERO,
    IDH_FILL_CHARACTER,
    IDC_TEXT_ONLY,
    IDH_TEXT_ONLY,
    IDC_INPUT_FILE,
    IDH_INPUT_FILE,
    IDC_LINE_BREAKS,
    IDH_LINE_BREAKS,
    IDC_SEQUENCE_NUMBERS,
    IDH_SEQUENCE_NUMBERS,
    IDC_RECORD_LENGTH,
    IDH_RECORD_LENGTH,
    IDC_SEQUENCE_POSITION,
    IDH_SEQUENCE_POSITION,
    IDC_SEQUENCE_LENGTH,
    IDH_SEQUENCE_LENGTH,
    0,
    0,
};
