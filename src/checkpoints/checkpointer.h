#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "checkpoints/checkpoint.h"

namespace vandric {

class SearchWorker;
class SharedClassCounts;
class WorkQueue;

// What a run asks of its checkpoints.
struct CheckpointPlan {
  std::string file;  // empty: no checkpoints
  double intervalSeconds = 60;
  const SearchCheckpoint* resume = nullptr;  // the state the run starts from, or null
  std::string resumeFile;                    // the file `resume` was read from
  // The run splits orbits by their stabilisers (see SearchLimits); a
  // checkpoint of a program that did not is resumed without.
  bool stabilisers = true;
};

// Whether the checkpoint `stored` may be resumed by the run of `group` and
// `settings` under `limits`: the empty text, or the first difference of its
// run (see planDifference). A checkpoint of a program that searched by
// orbits without splitting them by their stabilisers goes on that way, its
// tasks and counts being of that search: `limits.stabilisers` is then
// cleared. Only `alone`, on one process, as the other ranks would not know.
std::string resumeDifference(const RunIdentity& stored, const Group& group,
                             const Settings& settings, SearchLimits& limits, bool alone);

// Writes a run's checkpoints: its state every interval while the threads
// search, and on request. The threads are paused only while their state is
// copied; the file is written while they search on.
class Checkpointer {
 public:
  using Workers = std::vector<std::unique_ptr<SearchWorker>>;
  // `identity`: the run's, which every checkpoint records; `carried`: what
  // the checkpoint the run resumed from had counted.
  Checkpointer(const CheckpointPlan& plan, RunIdentity identity, SearchCounts carried);

  bool active() const { return !plan_.file.empty(); }
  // What was counted before this process began.
  const SearchCounts& carried() const { return carried_; }
  // Tasks not in the queue that the run has still to search (the orbits not
  // yet begun, when the orbits are searched one after another).
  void setLater(std::vector<SearchTask> later) { later_ = std::move(later); }
  // Where the state comes from when the search is shared with other
  // processes: the whole job's tasks left and counts, with every process
  // paused while they are read (false: the search ended meanwhile). Null:
  // this process's queue and threads.
  using Collect = std::function<bool(std::vector<SearchTask>&, SearchCounts&)>;
  void collectWith(Collect collect) { collect_ = std::move(collect); }

  // Refuses (RefusedRunException, naming the file) a checkpoint to resume
  // that does not fit the run (see checkpointMisfit).
  void refuseMisfit(const SearchCheckpoint& checkpoint, const CheckpointShape& shape) const;
  // How a state's atoms are counted for the message of an interrupt (by
  // orbits, not simply the atoms found).
  void countAtomsWith(std::function<std::uint64_t(const SearchCounts&)> atoms) {
    atoms_ = std::move(atoms);
  }
  // The atoms of the state last written, counted so.
  std::uint64_t writtenAtoms() const { return writtenAtoms_; }

  // Writes a checkpoint if one is due; false when one could not be written.
  bool tick(WorkQueue& queue, const Workers& workers);
  // Pauses the threads and writes their state now; false when it could not
  // be written. A search that has ended meanwhile writes nothing, and
  // ended() then tells so.
  bool writeNow(WorkQueue& queue, const Workers& workers);
  bool ended() const { return ended_; }
  // Writes the state of a search whose threads have ended (joined): what
  // they counted and the tasks still to search later. For a signal that
  // came as the search ended, so that the checkpoint holds what the run
  // tells it counted.
  bool writeEnded(const Workers& workers);
  // Writes a state with nothing running: the start (every task still to
  // search) or the end (finished, nothing left).
  bool write(const SearchCounts& counts, const std::vector<SearchTask>& pending, bool finished);

  // A checkpoint's bytes are made in memory whole before they are written,
  // and its classes take about as much as the tally they come from: they
  // are charged to the run's class counts first (see SharedClassCounts),
  // which raise std::bad_alloc where they do not fit.
  void chargeTo(const SharedClassCounts* charges) { charges_ = charges; }

  // Why the last write failed, or empty.
  const std::string& problem() const { return problem_; }
  bool written() const { return written_; }

 private:
  CheckpointPlan plan_;
  RunIdentity identity_;
  SearchCounts carried_;
  std::vector<SearchTask> later_;
  Collect collect_;
  std::function<std::uint64_t(const SearchCounts&)> atoms_;
  const SharedClassCounts* charges_ = nullptr;
  std::uint64_t writtenAtoms_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::string problem_;
  bool written_ = false;
  bool ended_ = false;
};

}  // namespace vandric
