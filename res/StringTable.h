#pragma once

#include <span>

#include "lang/Language.h"
#include "platform/messages/StringResource.h"

// The program's string table in a language, for AfxSetStringTable (the window program installs
// it with its resource module).
std::span<const StringResource> ProgramStrings(Language language = ProgramLanguage());
