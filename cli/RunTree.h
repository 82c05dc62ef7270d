#pragma once

#include "cli/CCommandLine.h"
#include "cli/CSetTeam.h"
#include "platform/runtime/WinTypes.h"

// korvane-cli --tree DIR: makes the set in DIR (or its --part), its files' sizes from nMinSize to
// nMaxSize, its content settings already checked. Returns the exit status. The members of a team
// make a part each, and agree on the outcome.
int RunTreeMake(const CCommandLine& line, ULONGLONG nMinSize, ULONGLONG nMaxSize, unsigned int nSeed, CSetTeam& team);

// korvane-cli --verify --tree DIR: checks the set in DIR (or its --part) against its manifest, or
// against the pieces that its parts left; a team's members check a part each.
int RunTreeVerify(const CCommandLine& line, CSetTeam& team);
