// What an MPI job costs before and after its work: the benchmark's baseline beside korvane-mpi.
#include <mpi.h>

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  MPI_Finalize();
  return 0;
}
