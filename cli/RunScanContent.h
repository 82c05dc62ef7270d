#pragma once

#include "cli/CCommandLine.h"

// korvane-cli --scan-content PATH --content-out FILE: the content profile of the sample at PATH,
// written to FILE (never below PATH). Returns the exit status.
int RunScanContent(const CCommandLine& line);
