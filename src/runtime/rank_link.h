#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/search_counts.h"
#include "engine/search_progress.h"
#include "engine/search_task.h"

namespace vandric {

class SharedClassCounts;
class StreamMerge;
class StreamOutbox;
class WorkQueue;

// A search shared by several processes (ranks), each with threads of its
// own. The leading rank starts with the whole tree's tasks and ends with
// every rank's counts; the others start with nothing and are given work.
// The search calls the link from its writing thread only, every few
// milliseconds while its threads search. A search that writes lines sends
// them to the leader in streams (see StreamOutbox), which puts them in order
// (see StreamMerge) for its writer.
class RankLink {
 public:
  virtual ~RankLink() = default;

  virtual bool leads() const = 0;
  virtual int rank() const = 0;
  virtual int ranks() const = 0;
  // The ranks on this rank's host, itself among them: they share its
  // memory, and each takes its part of the budget.
  virtual int hostRanks() const { return 1; }
  // The leader's verdict on whether the run goes on: each rank passes its
  // own `status` (0: go on; an exit status otherwise) and gets the
  // leader's back. Only the first call communicates. A rank that fails
  // where the leader goes on, or fails after the verdict, ends the whole
  // run with its status, as the others would wait for it forever.
  virtual int agree(int status) = 0;
  virtual bool agreed() const = 0;

  // This rank's search as the link sees it: its queue, how a task from
  // another rank joins it, and its threads' counts (read while paused).
  // With lines, its outbox and at the leader the merge of all ranks'
  // streams, whose chunks the search writes; `traffic` counts the chunks
  // the link has moved, so that the search waits only while none move.
  struct Side {
    WorkQueue& queue;
    std::function<void(SearchTask)> supply;
    std::function<SearchCounts()> counts;
    StreamOutbox* outbox = nullptr;
    StreamMerge* merge = nullptr;
    std::uint64_t traffic = 0;
  };
  // Trades work (and lines) with the other ranks; false once the search is
  // over on every rank and every line has reached the leader, or the
  // leader has stopped it.
  virtual bool trade(Side& side) = 0;
  // The leader: pauses every rank, gathers the tasks that cover all the
  // work left on any rank or on its way, and every rank's counts, then lets
  // them all go on. False when the search ended meanwhile.
  virtual bool collect(Side& side, std::vector<SearchTask>& pending, SearchCounts& counts) = 0;
  // The leader: ends the search on every rank before it is over (a signal,
  // a file that cannot be written); lines still on their way are dropped.
  virtual void stopAll(Side& side) = 0;
  // The job's progress line, which the leader draws: whether the leader
  // watches the progress (its `watching`; the others' is not heard), told
  // to every rank before the search. The others then tell it their figures,
  // each report of their own search (their threads' nodes, atoms and part
  // done), and the leader adds the latest of each to its own.
  virtual bool leaderWatches(bool watching) = 0;
  virtual void tellProgress(const ProgressFigures& figures) = 0;
  // The leader: the latest figures of every other rank, summed.
  virtual ProgressFigures othersProgress() const = 0;
  // After the search: every rank's counts, summed at the leader (the
  // others get their own back).
  virtual SearchCounts gather(SearchCounts mine) = 0;

  // The counts that travel are charged to the run's class counts (see
  // SharedClassCounts) from now on, which must outlive the link: a tally
  // sent is made whole in one buffer beside the tally it is made from, and
  // the leader holds its own, a rank's bytes, their decoding and the merge
  // of the two at once, each as large as a tally of one process.
  void chargeCountsTo(SharedClassCounts* charges) { charges_ = charges; }

 protected:
  SharedClassCounts* charges_ = nullptr;
};

}  // namespace vandric
