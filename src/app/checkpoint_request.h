#pragma once

#include <string>
#include <vector>

namespace vandric {

struct RunRequest;

// What the command line asks of checkpoints: --checkpoint=FILE writes them,
// --resume=FILE continues the run FILE holds (and goes on writing it unless
// --checkpoint names another file), --checkpoint-interval=SECONDS sets how
// often.
struct CheckpointRequest {
  std::string file;        // where the checkpoints go; empty: none
  std::string resumeFile;  // the checkpoint the run continues; empty: a new run
  double intervalSeconds = 60;
};

// Raises RefusedRunException for an interval that cannot be used.
CheckpointRequest checkpointRequest(const RunRequest& request);

// The command line that continues the run from `file`: the program and its
// arguments without their checkpoint options (with the values they took),
// then --resume=FILE, each quoted for a POSIX shell where it needs it.
std::string resumeCommandLine(const std::string& program, const std::vector<std::string>& arguments,
                              const RunRequest& request, const std::string& file);

}  // namespace vandric
