#pragma once

#include <string>

#include "engine/GenerationSettings.h"

// Reads and checks the content profile that --content names, once, into the settings; true when
// none is named. false with strError saying what is wrong with the file.
bool LoadContentProfile(GenerationSettings& settings, std::string& strError);
