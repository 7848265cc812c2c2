#include "engine/work_queue.h"

#include <algorithm>

#include "engine/attention_bits.h"

namespace vandric {

WorkQueue::WorkQueue(std::atomic<std::uint32_t>& attention, const std::vector<std::int32_t>& rank,
                     int threads)
    : attention_(attention), rank_(rank), threads_(threads) {}

void WorkQueue::startedOnly(int threads) {
  std::lock_guard lock(mutex_);
  threads_ = threads;
}

void WorkQueue::add(SearchTask task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  updateAttentionLocked();
  wake_.notify_one();
}

void WorkQueue::updateAttentionLocked() {
  const bool hungry = !done_ && idle_ + (exportWanted_ ? 1 : 0) > static_cast<int>(tasks_.size());
  if (hungry)
    attention_.fetch_or(wantWork, std::memory_order_relaxed);
  else
    attention_.fetch_and(~std::uint32_t{wantWork}, std::memory_order_relaxed);
}

// Depth-first order of two disjoint subtrees: compare the paths to their
// first nodes in the element order.
bool WorkQueue::beforeLocked(const SearchTask& a, const SearchTask& b) const {
  const auto& rank = rank_;
  const std::size_t n = std::min(a.prefix.size(), b.prefix.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a.prefix[i] != b.prefix[i]) return rank[a.prefix[i]] < rank[b.prefix[i]];
  auto step = [&](const SearchTask& t, std::size_t i) {
    return i < t.prefix.size() ? rank[t.prefix[i]] : rank[t.firstCandidate];
  };
  return step(a, n) < step(b, n);
}

bool WorkQueue::next(SearchTask& task) {
  std::unique_lock lock(mutex_);
  ++idle_;
  if (idle_ == threads_ && tasks_.empty() && !external_) {
    done_ = true;
    wake_.notify_all();
  }
  if (idle_ == threads_) allIdle_.notify_all();
  updateAttentionLocked();
  wake_.wait(lock, [&] { return done_ || (!pausing_ && !tasks_.empty()); });
  if (done_ && (tasks_.empty() || pausing_)) return false;
  auto first = tasks_.begin();
  for (auto it = tasks_.begin() + 1; it != tasks_.end(); ++it)
    if (beforeLocked(*it, *first)) first = it;
  task = std::move(*first);
  tasks_.erase(first);
  --idle_;
  updateAttentionLocked();
  return true;
}

bool WorkQueue::offer(TaskDonor& worker) {
  // When threads go idle every busy thread is asked for work at its next
  // node; one of them giving is enough, and the others queuing on the lock
  // meanwhile would each sleep and be woken in the kernel. A thread that
  // finds the lock taken goes on and looks again at a later node.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return true;
  if (done_ || idle_ + (exportWanted_ ? 1 : 0) <= static_cast<int>(tasks_.size())) return true;
  SearchTask task;
  if (!worker.donate(task, false)) return false;
  tasks_.push_back(std::move(task));
  updateAttentionLocked();
  wake_.notify_one();
  return true;
}

void WorkQueue::stop() {
  std::lock_guard lock(mutex_);
  done_ = true;
  tasks_.clear();
  updateAttentionLocked();
  wake_.notify_all();
  allIdle_.notify_all();
}

bool WorkQueue::pause() {
  std::unique_lock lock(mutex_);
  if (done_) return false;
  pausing_ = true;
  attention_.fetch_or(pauseNow);
  allIdle_.wait(lock, [&] { return done_ || idle_ == threads_; });
  attention_.fetch_and(~std::uint32_t{pauseNow});
  if (done_) {
    pausing_ = false;
    return false;
  }
  return true;
}

std::vector<SearchTask> WorkQueue::pending() {
  std::lock_guard lock(mutex_);
  return tasks_;
}

void WorkQueue::resume() {
  std::lock_guard lock(mutex_);
  pausing_ = false;
  updateAttentionLocked();
  wake_.notify_all();
}

bool WorkQueue::starving() {
  std::lock_guard lock(mutex_);
  return !done_ && idle_ == threads_ && tasks_.empty();
}

bool WorkQueue::exportTask(SearchTask& task) {
  std::lock_guard lock(mutex_);
  if (done_) return false;
  if (tasks_.empty()) {
    exportWanted_ = true;
    updateAttentionLocked();
    return false;
  }
  // Any task will do: counts have no order to keep.
  task = std::move(tasks_.back());
  tasks_.pop_back();
  exportWanted_ = false;
  updateAttentionLocked();
  return true;
}

void WorkQueue::cancelExport() {
  std::lock_guard lock(mutex_);
  exportWanted_ = false;
  updateAttentionLocked();
}

void WorkQueue::finish() {
  std::lock_guard lock(mutex_);
  done_ = true;
  exportWanted_ = false;
  updateAttentionLocked();
  wake_.notify_all();
  allIdle_.notify_all();
}

void WorkQueue::surrender(TaskDonor& worker) {
  std::lock_guard lock(mutex_);
  if (!pausing_) return;
  SearchTask task;
  while (worker.donate(task, true)) tasks_.push_back(std::move(task));
}

}  // namespace vandric
