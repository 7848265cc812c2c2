#pragma once

namespace vandric {

// The whole program: read the command line, build the group, print the run
// summary, search, report. Returns the exit status: 0 after a successful
// run, 2 after a command-line error, 1 after any other error, 128 + the
// signal after an interrupt.
int runProgram(int argc, const char* const* argv);

}  // namespace vandric
