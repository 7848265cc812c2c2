#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace vandric {

// f(0), ..., f(n - 1): spread, each on a thread of its own, f(0) on this
// one; or else all on this one, where there is too little to do to pay for
// starting threads. Those the system makes no thread for (no process or
// address space left for one, or no memory for its state) run on this one
// too.
//
// A call that throws (memory that ran out in a merge of large tables) does
// not end the process: the first failure is kept, the calls that have not
// begun are skipped, and once every thread has ended it is thrown here, on
// the caller's thread, as if the calls had all been made on it. Thrown from
// a thread of its own it would end the process, and thrown from this one it
// would leave the other threads running as their handles went out of scope,
// which ends it too.
template <typename F>
void onThreads(std::size_t n, bool spread, const F& f) {
  std::mutex failureMutex;
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto call = [&](std::size_t i) noexcept {
    if (failed.load(std::memory_order_relaxed)) return;
    try {
      f(i);
    } catch (...) {
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      failed.store(true, std::memory_order_relaxed);
    }
  };
  std::size_t here = 0;  // f(i) for i >= here run on this thread
  std::vector<std::thread> threads;
  if (spread && n > 1) {
    try {
      threads.reserve(n);
      for (here = 1; here < n; ++here) threads.emplace_back([&call, i = here] { call(i); });
    } catch (const std::exception&) {  // std::system_error or std::bad_alloc
    }
  }
  if (n > 0 && here > 0) call(0);
  for (std::size_t i = here; i < n; ++i) call(i);
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Sorts [first, last) by `less` on up to `threads` threads: stretches
// sorted each on a thread, then merged in pairs, each round on threads.
template <typename It, typename Less>
void sortOnThreads(It first, It last, const Less& less, std::size_t threads) {
  const auto n = static_cast<std::size_t>(std::distance(first, last));
  const std::size_t parts = std::max<std::size_t>(1, std::min(threads, n / 4096));
  std::vector<It> cuts;
  for (std::size_t p = 0; p <= parts; ++p)
    cuts.push_back(first + static_cast<std::ptrdiff_t>(p * n / parts));
  onThreads(parts, parts > 1, [&](std::size_t p) { std::sort(cuts[p], cuts[p + 1], less); });
  for (std::size_t step = 1; step < parts; step *= 2) {
    const std::size_t merges = (parts + 2 * step - 1) / (2 * step);
    onThreads(merges, merges > 1, [&](std::size_t i) {
      const std::size_t a = i * 2 * step;
      if (a + step >= parts) return;
      std::inplace_merge(cuts[a], cuts[a + step], cuts[std::min(a + 2 * step, parts)], less);
    });
  }
}

}  // namespace vandric
