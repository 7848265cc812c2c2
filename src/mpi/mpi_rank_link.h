#pragma once

#include <mpi.h>

#include <set>
#include <string>
#include <vector>

#include "search/rank_link.h"

namespace vandric {

// The ranks of an MPI job as one search. Rank 0 leads: it starts with the
// tasks of the whole tree and hands them out. A rank whose threads have all
// run out of work says so; the leader gives it a task from those it holds,
// or asks a busy rank to give one of its own away (the subtree its threads
// would give an idle thread: the untouched siblings at the shallowest level
// of a path), and passes that on. Tasks are whole subtrees, so a rank asks
// rarely and the leader is never in the way of the search. When every rank
// is out of work and no task is on its way, the search is over, and every
// rank sends the leader its counts. Only the main thread of each rank calls
// MPI.
class MpiRankLink : public RankLink {
 public:
  MpiRankLink(int rank, int size);

  bool leads() const override { return rank_ == 0; }
  int ranks() const override { return size_; }
  int agree(int status) override;
  bool agreed() const override { return agreed_; }
  bool trade(WorkQueue& queue, const Supply& supply) override;
  SearchCounts gather(const SearchCounts& mine) override;

 private:
  enum Tag : int { taskTag = 1, wantTag, splitTag, noneTag, doneTag, countsTag };

  bool tradeAsLeader(WorkQueue& queue, const Supply& supply);
  bool tradeAsMember(WorkQueue& queue, const Supply& supply);
  void sendTasks(int to, const std::vector<SearchTask>& tasks);
  std::vector<SearchTask> receiveTasks(const MPI_Status& status);
  void sendSignal(int to, Tag tag);
  void receiveSignal(const MPI_Status& status);

  int rank_;
  int size_;
  bool agreed_ = false;
  int verdict_ = 0;
  // A member: waiting for work, and asked to give some away.
  bool wanting_ = false;
  bool splitAsked_ = false;
  // The leader: tasks to hand out, the ranks out of work, the rank asked
  // for a task (-1: none) and the last one asked.
  std::vector<SearchTask> pool_;
  std::set<int> hungry_;
  int asked_ = -1;
  int lastAsked_ = 0;
};

}  // namespace vandric
