#pragma once

#include "cli/CSetTeam.h"

// korvane-cli from its arguments to its exit status: 0 completed, 1 refused by a check, 2 file
// error, 3 cancelled, 64 bad usage.
// A team's members each run it, with the same arguments: member 0 speaks for all.
int RunCommandLine(int argc, const char* const argv[], CSetTeam& team);
