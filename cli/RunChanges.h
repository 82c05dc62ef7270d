#pragma once

#include "cli/CCommandLine.h"

// korvane-cli --changes DIR --from G1 --generation G2: every difference of the set in DIR between
// the two generations, computed from its manifest's first line (no file of the set is read), one
// tab-separated line per file in index order and a summary, or with --json one object. Returns
// the exit status.
int RunChanges(const CCommandLine& line);
