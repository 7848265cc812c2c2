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
// rank sends the leader its counts. For a checkpoint the leader pauses every
// rank, which hands it the tasks it has left and its counts; messages
// between two ranks arrive in the order sent, so a task on its way is held
// by exactly one of them when it pauses. Only the main thread of each rank
// calls MPI.
class MpiRankLink : public RankLink {
 public:
  MpiRankLink(int rank, int size);

  bool leads() const override { return rank_ == 0; }
  int ranks() const override { return size_; }
  int agree(int status) override;
  bool agreed() const override { return agreed_; }
  bool trade(Side& side) override;
  bool collect(Side& side, std::vector<SearchTask>& pending, SearchCounts& counts) override;
  void stopAll() override;
  SearchCounts gather(const SearchCounts& mine) override;

 private:
  enum Tag : int {
    taskTag = 1,
    wantTag,
    splitTag,
    noneTag,
    doneTag,
    countsTag,
    pauseTag,
    stateTag,
    resumeTag,
  };

  bool tradeAsLeader(Side& side);
  bool tradeAsMember(Side& side);
  // A member asked to pause: hands the leader its tasks left and counts and
  // waits until it may go on.
  void pauseForLeader(Side& side);
  // The leader: a message that is part of the trade (a want, a task, a
  // refusal to split).
  void takeTrade(const MPI_Status& status);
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
