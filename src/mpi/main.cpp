#include <fcntl.h>
#include <malloc.h>
#include <mpi.h>
#include <unistd.h>

#include "app/run_program.h"
#include "mpi/mpi_rank_link.h"

// The program as one rank of an MPI job: every rank reads the same command
// line, the leader (rank 0) prints and writes everything, the others search.
int main(int argc, char** argv) {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  // The other ranks' standard output would repeat the leader's.
  if (rank != 0) {
    const int none = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (none >= 0) ::dup2(none, 1);
  }
  // The ranks that share this host's memory share its budget: they are
  // those of the shared-memory communicator.
  int hostRanks = 1;
  MPI_Comm host;
  if (MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &host) ==
      MPI_SUCCESS) {
    MPI_Comm_size(host, &hostRanks);
    MPI_Comm_free(&host);
  }
  // A job of one rank is the program on its own, lines and all.
  vandric::MpiRankLink link(rank, size, hostRanks);
  const int status = vandric::runProgram(argc, argv, size > 1 ? &link : nullptr);
  MPI_Finalize();
  return status;
}
