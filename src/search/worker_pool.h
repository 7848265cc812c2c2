#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "search/search_worker.h"

namespace vandric {

class OrderedOutput;
class WorkQueue;

// The search threads: each takes tasks from the queue and runs them until the
// queue is done or the run is stopped. A thread that fails stops the others;
// its exception comes back from join.
class WorkerPool {
 public:
  WorkerPool(SearchShared& shared, WorkQueue& queue, OrderedOutput& output, int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Asks every thread to stop at its next node and wakes the waiting ones.
  void stop();
  // Waits for every thread; rethrows the first failure.
  void join();
  // The workers, for their counters once joined; a thread that failed
  // before its worker was made leaves a null.
  const std::vector<std::unique_ptr<SearchWorker>>& workers() const { return workers_; }

 private:
  SearchShared& shared_;
  WorkQueue& queue_;
  OrderedOutput& output_;
  std::vector<std::unique_ptr<SearchWorker>> workers_;
  std::vector<std::thread> threads_;
  std::mutex failureMutex_;
  std::exception_ptr failure_;
};

}  // namespace vandric
