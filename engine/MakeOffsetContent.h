#pragma once

#include <memory>

#include "engine/COffsetContent.h"
#include "engine/GenerationSettings.h"

// The content of the settings when it reaches any offset at once (shaped random, ASCII text),
// else nullptr: the random stream or another mode makes it.
std::unique_ptr<COffsetContent> MakeOffsetContent(const GenerationSettings& settings, unsigned int nSeed);
