#pragma once

#include "cli/CCommandLine.h"
#include "platform/runtime/WinTypes.h"

// korvane-cli --tree DIR: makes the set in DIR, its files' sizes from nMinSize to nMaxSize, its
// content settings already checked. Returns the exit status.
int RunTreeMake(const CCommandLine& line, ULONGLONG nMinSize, ULONGLONG nMaxSize, unsigned int nSeed);

// korvane-cli --verify --tree DIR: checks the set in DIR against its manifest.
int RunTreeVerify(const CCommandLine& line);
