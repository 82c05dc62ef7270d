#include <iostream>
#include <sstream>

#include "cli/CCommandLine.h"
#include "cli/RunCommandLine.h"
#include "mpi/CMpiTeam.h"

int main(int argc, char* argv[]) {
  CMpiTeam team(argc, argv);
  CCommandLine::SetProgramName("korvane-mpi");
  // Rank 0 speaks for all: what the others would say reaches it through the team, or not at all.
  std::ostringstream unheard;
  std::streambuf* const pOut = std::cout.rdbuf();
  std::streambuf* const pErr = std::cerr.rdbuf();
  if (team.Member() != 0) {
    std::cout.rdbuf(unheard.rdbuf());
    std::cerr.rdbuf(unheard.rdbuf());
  }
  const int nStatus = RunCommandLine(argc, argv, team);
  std::cout.rdbuf(pOut);
  std::cerr.rdbuf(pErr);
  return nStatus;
}
