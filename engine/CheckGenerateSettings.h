#pragma once

#include "engine/CGenerateCheckSink.h"
#include "engine/GenerationSettings.h"
#include "platform/runtime/WinTypes.h"

// The Generate command's checks of the saved settings, in their fixed order, ending with the
// question before an existing file is replaced. Messages go through AfxMessageBox. TRUE: go on.
BOOL CheckGenerateSettings(const GenerationSettings& settings, CGenerateCheckSink& sink);

// The same checks in the same order up to those of an existing output file: the name, the size,
// the input file, the sequence layout. For runs that read a file or write a stream instead.
BOOL CheckSettingsExceptOutputFile(const GenerationSettings& settings, CGenerateCheckSink& sink);
