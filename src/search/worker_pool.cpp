#include "search/worker_pool.h"

#include "output/ordered_output.h"
#include "search/work_queue.h"

namespace vandric {

WorkerPool::WorkerPool(SearchShared& shared, WorkQueue& queue, OrderedOutput& output,
                       Workers& workers)
    : shared_(shared), queue_(queue), output_(output), workers_(workers) {
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    threads_.emplace_back([this, i] {
      try {
        // Each thread allocates its own frames, so that no two threads' hot
        // data share a cache line.
        if (!workers_[i]) workers_[i] = std::make_unique<SearchWorker>(shared_, i);
        SearchTask task;
        while (queue_.next(task)) {
          workers_[i]->run(task);
          if (shared_.attention.load() & stopNow) break;
        }
      } catch (...) {
        {
          std::lock_guard lock(failureMutex_);
          if (!failure_) failure_ = std::current_exception();
        }
        failed_.store(true);
        stop();
      }
    });
  }
}

WorkerPool::~WorkerPool() {
  if (threads_.empty()) return;
  stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void WorkerPool::stop() {
  shared_.attention.fetch_or(stopNow);
  queue_.stop();
  output_.stop();
}

void WorkerPool::join() {
  for (auto& t : threads_) t.join();
  threads_.clear();
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace vandric
