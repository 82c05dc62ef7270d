#pragma once

#include "cli/CCommandLine.h"
#include "cli/CSetTeam.h"
#include "platform/runtime/WinTypes.h"
#include "tree/TreeSettings.h"

// korvane-cli --tree DIR: makes the set of s in DIR (or its --part), its content settings already
// checked. Returns the exit status. The members of a team make a part each, and agree on the
// outcome.
int RunTreeMake(const CCommandLine& line, TreeSettings s, CSetTeam& team);

// korvane-cli --verify --tree DIR: checks the set in DIR (or its --part) against its manifest, or
// against the pieces that its parts left; a team's members check a part each.
int RunTreeVerify(const CCommandLine& line, CSetTeam& team);
