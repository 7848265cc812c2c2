#include <malloc.h>

#include "app/run_program.h"

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // The search's output chunks are large and come and go by the hundred;
  // with a fixed mapping threshold they are returned to the system when
  // freed instead of piling up in the threads' heaps, which keeps the peak
  // near the output cap. Set once, here, because it is the whole process's.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
  return vandric::runProgram(argc, argv);
}
