#pragma once

#include <functional>

#include "search/search_counts.h"
#include "search/search_task.h"

namespace vandric {

class WorkQueue;

// A search shared by several processes (ranks), each with threads of its
// own. The leading rank starts with the whole tree's tasks and ends with
// every rank's counts; the others start with nothing and are given work.
// The search calls the link from its writing thread only, every few
// milliseconds while its threads search.
class RankLink {
 public:
  virtual ~RankLink() = default;

  virtual bool leads() const = 0;
  virtual int ranks() const = 0;
  // The leader's verdict on whether the run goes on: each rank passes its
  // own `status` (0: go on; an exit status otherwise) and gets the
  // leader's back. Only the first call communicates. A rank that fails
  // where the leader goes on, or fails after the verdict, ends the whole
  // run with its status, as the others would wait for it forever.
  virtual int agree(int status) = 0;
  virtual bool agreed() const = 0;

  // Adds a task that came from another rank to this rank's search.
  using Supply = std::function<void(SearchTask)>;
  // Trades work with the other ranks; false once the search is over on
  // every rank (or has failed).
  virtual bool trade(WorkQueue& queue, const Supply& supply) = 0;
  // After the search: every rank's counts, summed at the leader (the
  // others get their own back).
  virtual SearchCounts gather(const SearchCounts& mine) = 0;
};

}  // namespace vandric
