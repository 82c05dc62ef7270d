#pragma once

#include "engine/GenerationSettings.h"

// The content's name in the reports: "undefined", "fill nul", "fill space", "fill zero",
// "random", "random text-only" or "repeat".
const char* ModeName(const GenerationSettings& s);
