#pragma once

#include "cli/CCommandLine.h"

// korvane-cli --scan PATH --profile-out FILE: the profile of the tree at PATH, written to FILE
// (never below PATH). Returns the exit status.
int RunScan(const CCommandLine& line);
