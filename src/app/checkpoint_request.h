#pragma once

#include <string>
#include <vector>

namespace vandric {

// What the command line asks of checkpoints: --checkpoint=FILE writes them,
// --resume=FILE continues the run FILE holds (and goes on writing it unless
// --checkpoint names another file), --checkpoint-interval=SECONDS sets how
// often. Raises RefusedRunException for a value that cannot be used.
struct CheckpointRequest {
  std::string file;        // where the checkpoints go; empty: none
  std::string resumeFile;  // the checkpoint the run continues; empty: a new run
  double intervalSeconds = 60;
};

CheckpointRequest checkpointRequest(const std::vector<std::string>& arguments);

// The command line that continues the run from `file`: the program and its
// arguments without their checkpoint options, then --resume=FILE, each
// quoted for a POSIX shell where it needs it.
std::string resumeCommandLine(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& file);

}  // namespace vandric
