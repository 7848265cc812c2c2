#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "search/search_task.h"

namespace vandric {

struct SearchShared;
class SearchWorker;

// Hands subtrees to idle threads. An idle thread raises `wantWork`; a busy
// thread that sees it gives away the untouched siblings at the shallowest
// level of its path, which over these very unbalanced trees is where most of
// the remaining work hangs. Idle threads take the task that comes first in
// the output order, so the writer is never left waiting on work nobody runs.
class WorkQueue {
 public:
  WorkQueue(SearchShared& shared, int threads);

  void add(SearchTask task);
  // Blocks until there is a task (true) or the search is over (false).
  bool next(SearchTask& task);
  // False when work was wanted but the worker had none to give away.
  bool offer(SearchWorker& worker);
  void stop();

 private:
  void updateAttentionLocked();
  bool beforeLocked(const SearchTask& a, const SearchTask& b) const;

  SearchShared& shared_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<SearchTask> tasks_;
  int threads_;
  int idle_ = 0;
  bool done_ = false;
};

}  // namespace vandric
