#include "runtime/worker_pool.h"

#include <exception>

#include "engine/work_queue.h"
#include "output/ordered_output.h"

namespace vandric {

WorkerPool::WorkerPool(SearchShared& shared, WorkQueue& queue, OrderedOutput& output,
                       Workers& workers)
    : shared_(shared), queue_(queue), output_(output), workers_(workers) {
  // The threads wait at a gate until all of them are made. A new thread is
  // first run on the processor of the one that made it; one that went
  // straight to work there could keep this thread from making the next for
  // as long as the scheduler took to move one of them, milliseconds, while
  // other processors idled. Where the system makes fewer threads than asked
  // for (a limit on processes or on the address space, or no memory for a
  // thread's state), the search runs on those it made, with the same
  // result; with none, it fails.
  // Room first, so that only the making of a thread can fail in the loop.
  threads_.reserve(workers_.size());
  try {
    for (std::size_t i = 0; i < workers_.size(); ++i) threads_.emplace_back([this, i] { work(i); });
  } catch (const std::exception&) {  // std::system_error or std::bad_alloc
    if (threads_.empty()) throw;
    queue_.startedOnly(static_cast<int>(threads_.size()));
  }
  open();
}

void WorkerPool::open() {
  gate_.store(true);
  gate_.notify_all();
}

void WorkerPool::work(std::size_t i) {
  gate_.wait(false);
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
