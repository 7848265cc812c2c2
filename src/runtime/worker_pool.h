#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/search_worker.h"

namespace vandric {

class OrderedOutput;
class WorkQueue;

// The search threads: each takes tasks from the queue and runs them until the
// queue is done or the run is stopped. A thread that fails stops the others;
// its exception comes back from join. Thread i runs the worker workers[i],
// made by the thread itself when the slot is empty, so that a run of several
// searches keeps its workers (and what their class states have learned).
class WorkerPool {
 public:
  using Workers = std::vector<std::unique_ptr<SearchWorker>>;
  WorkerPool(SearchShared& shared, WorkQueue& queue, OrderedOutput& output, Workers& workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // How many threads search: those asked for, or those the system made.
  std::size_t size() const { return threads_.size(); }
  // Asks every thread to stop at its next node and wakes the waiting ones.
  void stop();
  // Waits for every thread; rethrows the first failure.
  void join();
  // Whether a thread has failed: its search stopped, and join will tell why.
  bool failed() const { return failed_.load(); }
  // The workers, for their counters once joined; a thread that failed
  // before its worker was made leaves a null.
  const Workers& workers() const { return workers_; }

 private:
  // What thread i runs once the gate is open.
  void work(std::size_t i);
  void open();

  SearchShared& shared_;
  WorkQueue& queue_;
  OrderedOutput& output_;
  Workers& workers_;
  std::vector<std::thread> threads_;
  std::mutex failureMutex_;
  std::exception_ptr failure_;
  std::atomic<bool> failed_{false};
  std::atomic<bool> gate_{false};
};

}  // namespace vandric
