#pragma once

#include "engine/GenerationSettings.h"
#include "engine/SettingsCheck.h"

// The Generate command's checks of the saved settings, in their fixed order: the first fault is
// the refusal; an existing output file that may be replaced is AskReplace, the question before
// it is replaced. Nothing is shown: the front end tells the verdict.
SettingsCheck CheckGenerateSettings(const GenerationSettings& settings);

// The same checks in the same order up to those of an existing output file: the name, the size,
// the input file, the sequence layout. For runs that read a file or write a stream instead.
SettingsCheck CheckSettingsExceptOutputFile(const GenerationSettings& settings);

// Those checks after the name's: of the file's size and content. For a set, whose files are named
// by the set.
SettingsCheck CheckContentSettings(const GenerationSettings& settings);
