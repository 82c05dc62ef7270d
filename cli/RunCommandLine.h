#pragma once

// korvane-cli from its arguments to its exit status: 0 completed, 1 refused by a check, 2 file
// error, 3 cancelled, 64 bad usage.
int RunCommandLine(int argc, const char* const argv[]);
