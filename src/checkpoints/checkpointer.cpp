#include "checkpoints/checkpointer.h"

#include "base/atomic_file.h"
#include "base/exception.h"
#include "classes/class_states.h"
#include "engine/search_worker.h"
#include "engine/work_queue.h"

namespace vandric {

std::string resumeDifference(const RunIdentity& stored, const Group& group,
                             const Settings& settings, SearchLimits& limits, bool alone) {
  const std::string difference = planDifference(stored, planCount(group, settings, limits));
  if (difference.empty() || !alone || !limits.stabilisers) return difference;
  SearchLimits unsplit = limits;
  unsplit.stabilisers = false;
  if (!planDifference(stored, planCount(group, settings, unsplit)).empty()) return difference;
  limits.stabilisers = false;
  return "";
}

Checkpointer::Checkpointer(const CheckpointPlan& plan, RunIdentity identity, SearchCounts carried)
    : plan_(plan), identity_(std::move(identity)), carried_(std::move(carried)) {}

void Checkpointer::refuseMisfit(const SearchCheckpoint& checkpoint,
                                const CheckpointShape& shape) const {
  const std::string problem = checkpointMisfit(checkpoint, shape);
  if (!problem.empty())
    throw RefusedRunException("Cannot resume from \"" + plan_.resumeFile + "\": it is " + problem +
                              ".");
}

bool Checkpointer::tick(WorkQueue& queue, const Workers& workers) {
  if (!active()) return true;
  const auto now = std::chrono::steady_clock::now();
  if (std::chrono::duration<double>(now - last_).count() < plan_.intervalSeconds) return true;
  return writeNow(queue, workers);
}

bool Checkpointer::writeNow(WorkQueue& queue, const Workers& workers) {
  if (!active()) return true;
  ended_ = false;
  SearchCounts counts = carried_;
  std::vector<SearchTask> pending;
  if (collect_) {
    SearchCounts all;
    if (!collect_(pending, all)) {
      ended_ = true;
      return true;
    }
    counts.add(all);
  } else {
    if (!queue.pause()) {
      ended_ = true;
      return true;
    }
    counts.add(countsOf(workers));
    pending = queue.pending();
    queue.resume();
  }
  pending.insert(pending.end(), later_.begin(), later_.end());
  return write(counts, pending, false);
}

bool Checkpointer::writeEnded(const Workers& workers) {
  if (!active()) return true;
  SearchCounts counts = carried_;
  counts.add(countsOf(workers));
  return write(counts, later_, false);
}

bool Checkpointer::write(const SearchCounts& counts, const std::vector<SearchTask>& pending,
                         bool finished) {
  if (!active()) return true;
  // The classes' part of the bytes, which is most of them: a key's length,
  // values and count.
  if (charges_ != nullptr)
    charges_->require(ClassTally::bytesFor(counts.classes.size(), counts.classes.valueCount()));
  problem_ =
      writeFileAtomically(plan_.file, encodeCheckpoint(identity_, finished, counts, pending));
  last_ = std::chrono::steady_clock::now();
  if (problem_.empty()) {
    written_ = true;
    writtenAtoms_ = atoms_ ? atoms_(counts) : counts.found;
  }
  return problem_.empty();
}

}  // namespace vandric
