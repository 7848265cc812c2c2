#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/search_progress.h"

namespace vandric {

// A record of every estimate, for measuring how well it follows the search:
// with the environment variable VANDRIC_PROGRESS_LOG naming a file, each
// report of the search appends "seconds nodes done" to it (done as the
// estimate has it, unrounded) and the end of the search "end seconds nodes"
// with the nodes searched in all, so that each line's true part of the nodes done is
// its nodes over the last line's. Meant for the benchmarks, not for users:
// no option names it, and a run without the variable is the same as ever.
class ProgressLog {
 public:
  // Opens the file the variable names; none when it is unset or empty, or
  // not `wanted` (another rank than the leader of a job).
  explicit ProgressLog(bool wanted = true);
  bool open() const { return file_ != nullptr; }
  void note(const ProgressFigures& figures);
  void end(double seconds, std::uint64_t nodes);

 private:
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Close> file_;
};

}  // namespace vandric
