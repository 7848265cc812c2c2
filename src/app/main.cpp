#include "app/run_program.h"

int main(int argc, char** argv) {
  return vandric::runProgram(argc, argv);
}
