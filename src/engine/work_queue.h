#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/search_task.h"

namespace vandric {

// What the queue asks of a busy thread: work of its path it has not begun,
// as a task. The queue knows its threads by this alone, so that it can sit
// below the search thread that calls it.
class TaskDonor {
 public:
  // False when there is nothing to give. `everything`: all the work the
  // thread has not done, for a checkpoint; otherwise the untouched siblings
  // at the shallowest level of its path.
  virtual bool donate(SearchTask& task, bool everything) = 0;

 protected:
  ~TaskDonor() = default;
};

// Hands subtrees to idle threads. An idle thread raises `wantWork`; a busy
// thread that sees it gives away the untouched siblings at the shallowest
// level of its path, which over these very unbalanced trees is where most of
// the remaining work hangs. Idle threads take the task that comes first in
// the output order, so the writer is never left waiting on work nobody runs.
class WorkQueue {
 public:
  // `attention`: the bits the threads look at, where the queue asks for
  // work and for a pause; `rank`: each element's place in the element
  // order, which orders the tasks.
  WorkQueue(std::atomic<std::uint32_t>& attention, const std::vector<std::int32_t>& rank,
            int threads);
  // Fewer threads than the queue was made for take its tasks: those that
  // could be started. Only before any of them has asked for a task.
  void startedOnly(int threads);

  void add(SearchTask task);
  // Blocks until there is a task (true) or the search is over (false).
  bool next(SearchTask& task);
  // False when work was wanted but the worker had none to give away.
  bool offer(TaskDonor& worker);
  void stop();

  // Checkpoints. `pause` asks every busy thread (through `attention`) to
  // hand all the work it has not done back to the queue, as tasks, and
  // waits until every thread is idle; idle threads take no task while the
  // queue is paused. Then the threads' counters hold exactly the work
  // finished and the queue's tasks exactly the work left, which `pending`
  // copies. False when the search ended (or was stopped) instead, with no
  // work left to pause. `resume` lets the threads go on.
  bool pause();
  std::vector<SearchTask> pending();
  void resume();
  // Called by a busy thread that sees the request to pause.
  void surrender(TaskDonor& worker);

  // A search shared with other processes. The queue is then not over when
  // its threads run out of work, as more may come from elsewhere, until
  // `finish`. `starving` tells that every thread is idle with no task left;
  // `exportTask` hands a task to another process: one from the queue, or,
  // when the queue is empty, false, with a busy thread asked to give one
  // away for a later call.
  void supplyFromElsewhere() { external_ = true; }
  bool starving();
  bool exportTask(SearchTask& task);
  // Withdraws the request of a failed `exportTask`.
  void cancelExport();
  void finish();

 private:
  void updateAttentionLocked();
  bool beforeLocked(const SearchTask& a, const SearchTask& b) const;

  std::atomic<std::uint32_t>& attention_;
  const std::vector<std::int32_t>& rank_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable allIdle_;
  std::vector<SearchTask> tasks_;
  int threads_;
  int idle_ = 0;
  bool done_ = false;
  bool pausing_ = false;
  bool external_ = false;
  bool exportWanted_ = false;
};

}  // namespace vandric
