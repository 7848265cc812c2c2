#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/output_sink.h"
#include "checkpoints/checkpointer.h"
#include "classes/statistics.h"
#include "config/settings.h"
#include "engine/search_path.h"
#include "engine/search_progress.h"
#include "plan/run_plan.h"

namespace vandric {

class RankLink;

struct SearchOutcome {
  int signal = 0;                          // the interrupt that stopped the search, or 0
  const OutputSink* failedSink = nullptr;  // a destination that could not be written
  std::uint64_t nodes = 0;
  int threads = 0;
  SearchPath path{};                // the search loop the run took
  std::uint64_t overflowAtoms = 0;  // atoms classed from their terms past the state cap
  std::uint64_t classShares = 0;    // times a thread's class counts went to the run's table
  bool byOrbits = false;            // counted by orbits of the automorphisms
  bool crossTally = false;          // cross numbers counted without classes
  std::size_t splitOrbits = 0;      // orbits counted by the orbits of a stabiliser too
  // A stopped search: the atoms counted up to the stop (by orbits, each
  // layer's count divided by its layer and rounded down).
  std::uint64_t partialAtoms = 0;
  std::string checkpointProblem;   // why a checkpoint could not be written, or empty
  bool checkpointWritten = false;  // the checkpoint file holds this run's state
  bool complete = false;           // the search reached its end; the statistics hold its counts
  // The progress estimate's part of the search that this process's threads
  // finished: 1 after a complete search, but for rounding.
  double shareDone = 0;
  // The search was stopped through SearchLimits::stop before its end.
  bool stopRequested = false;
};

// Runs the whole search over the group: every admitted minimal zero-sum
// sequence is counted into `statistics` and its line sent, in depth-first
// order, to the console (when the display is on) and the sequence file (when
// sequence output is on; null otherwise). Both sinks are flushed at least
// every 50 ms while lines are pending. With a checkpoint plan (count-only
// runs), the search starts from the plan's checkpoint, if any, and writes
// its state to the plan's file: at the start, every interval, when a signal
// stops it and when it has finished. With `ranks`, a count-only search is
// shared with other processes (see RankLink); only the leader's statistics
// are filled. With a progress report, the search calls it about twice a
// second, from the thread that called runSearch, once it has run a second;
// shared with other ranks, the leader's report gets the figures of the whole
// job, and on the others a report (any) says that the leader watches: their
// figures go to it.
SearchOutcome runSearch(const Group& group, const Settings& settings, OutputSink* console,
                        OutputSink* sequenceFile, Statistics& statistics,
                        const SearchLimits& limits = {}, const CheckpointPlan* checkpoint = nullptr,
                        RankLink* ranks = nullptr, const ProgressReport& progressReport = {});

}  // namespace vandric
