#pragma once

namespace vandric {

class RankLink;

// The whole program: read the command line, build the group, print the run
// summary, search, report. Returns the exit status: 0 after a successful
// run, 2 after a command-line error, 1 after any other error, 128 + the
// signal after an interrupt. With `ranks`, the process is one rank of a run
// shared by several (see RankLink): the leader prints and writes everything,
// the others only search.
int runProgram(int argc, const char* const* argv, RankLink* ranks = nullptr);

}  // namespace vandric
