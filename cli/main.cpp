/*
 * Hands the arguments and a default-constructed team to RunCommandLine, exiting with its result.
 */
#include "cli/CSetTeam.h"
#include "cli/RunCommandLine.h"

int main(int argc, char* argv[]) {
  CSetTeam alone;
  return RunCommandLine(argc, argv, alone);
}
