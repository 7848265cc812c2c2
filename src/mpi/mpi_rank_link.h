#pragma once

#include <mpi.h>

#include <list>
#include <set>
#include <string>
#include <vector>

#include "output/stream_merge.h"
#include "output/stream_outbox.h"
#include "runtime/rank_link.h"

namespace vandric {

struct SearchCheckpoint;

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
//
// With lines, every rank sends the leader its output in streams, chunk by
// chunk as its threads hand them over. A task that leaves a rank takes a
// new stream along, and the rank tells the leader, before it sends the
// task, where that stream goes: into the stream the task lay in, which goes
// on under a new id after it. Messages between two ranks keep their order,
// so the leader knows of every stream before the first of its lines comes.
// The leader grants credit for lines it cannot write yet and names the
// stream it writes now to the rank that holds it. Once the search is over
// ("done"), the ranks go on sending until the leader has written every
// line and says so ("written").
//
// Where the leader draws the progress line, every other rank sends it its
// figures twice a second, and each task that travels carries its share of
// the whole search (see SearchTask::share), so that the parts done of all
// ranks add up to the job's.
class MpiRankLink : public RankLink {
 public:
  // `hostRanks`: the ranks on this rank's host (see RankLink::hostRanks).
  MpiRankLink(int rank, int size, int hostRanks = 1);

  bool leads() const override { return rank_ == 0; }
  int rank() const override { return rank_; }
  int ranks() const override { return size_; }
  int hostRanks() const override { return hostRanks_; }
  int agree(int status) override;
  bool agreed() const override { return agreed_; }
  bool trade(Side& side) override;
  bool collect(Side& side, std::vector<SearchTask>& pending, SearchCounts& counts) override;
  void stopAll(Side& side) override;
  SearchCounts gather(SearchCounts mine) override;
  bool leaderWatches(bool watching) override;
  void tellProgress(const ProgressFigures& figures) override;
  ProgressFigures othersProgress() const override;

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
    cutTag,
    linesTag,
    endTag,
    creditTag,
    headTag,
    writtenTag,
    progressTag,
  };

  bool tradeAsLeader(Side& side);
  bool tradeAsMember(Side& side);
  // A member asked to pause: hands the leader its tasks left and counts and
  // waits until it may go on.
  void pauseForLeader(Side& side);
  // The leader: a message that is part of the trade (a want, a task, a
  // refusal to split).
  void takeTrade(const MPI_Status& status, Side* side = nullptr);
  // A task of this rank's queue for another rank, with its stream placed.
  bool exportTask(Side& side, SearchTask& task);
  // Lines: sends (or, at the leader, hands on) what the outbox lets go,
  // and tells the ranks what the merge has for them.
  void sendLines(Side& side);
  void tellRanks(Side& side);
  void finishSends(Side& side);
  void sendTasks(int to, const std::vector<SearchTask>& tasks);
  std::vector<SearchTask> receiveTasks(const MPI_Status& status);
  // Counts (and tasks) sent to the leader, in pieces of countsPiece bytes
  // after their whole size; at the leader, the counts of such a message
  // added to `into`, and its tasks. Each step is charged first (see
  // RankLink::chargeCountsTo).
  static constexpr std::size_t countsPiece = std::size_t{16} << 20;
  void sendCounts(int tag, const SearchCheckpoint& state) const;
  std::vector<SearchTask> addReceived(const MPI_Status& status, int tag, SearchCounts& into) const;
  void sendSignal(int to, Tag tag);
  void receiveSignal(const MPI_Status& status);

  int rank_;
  int size_;
  int hostRanks_;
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
  // Lines: the search is over, the sends on their way (their buffers must
  // stay put until they complete), and what the outbox and merge hand over.
  bool finishing_ = false;
  struct Sending {
    MPI_Request request;
    std::string bytes;
    std::size_t size;
    std::size_t charged;  // what the chunk took in the output (see StreamOutbox::sent)
  };
  std::list<Sending> sending_;
  std::vector<StreamOutbox::Outgoing> outgoing_;
  std::vector<StreamMerge::Notice> notices_;
  // The leader: each rank's latest progress figures (its own slot unused).
  struct Progress {
    std::uint64_t nodes = 0;
    double atoms = 0;
    double done = 0;
  };
  std::vector<Progress> progress_;
};

}  // namespace vandric
