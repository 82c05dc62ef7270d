#pragma once

#include <span>

#include "platform/messages/StringResource.h"

// The program's string table, for AfxSetStringTable (the window program installs it with its
// resource module).
std::span<const StringResource> ProgramStrings();
