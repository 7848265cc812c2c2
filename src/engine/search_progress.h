#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vandric {

// What a running search tells about itself, about twice a second.
struct ProgressFigures {
  double seconds = 0;       // since the search began in this process
  std::uint64_t nodes = 0;  // nodes searched in this process
  // Atoms found so far, with those of the checkpoint the run resumed from.
  // A search by orbits counts the orbits it has only partly searched
  // fractionally, so the figure is rounded.
  std::uint64_t atoms = 0;
  // The estimated part of the search done, from 0 to 1: of the whole tree,
  // or with `resumed` of what the checkpoint had left.
  double done = 0;
  bool resumed = false;
};
using ProgressReport = std::function<void(const ProgressFigures&)>;

// Between the search threads and the thread that reports on them. Each
// search thread keeps a snapshot of itself in a slot of its own: when it
// sees the attention bit `wantProgress`, once per request, and when it
// finishes a task. The reporting thread raises the bit twice a second, lowers
// it on its next tick (or the last thread to answer does, sooner) and sums
// the slots. So the search loops pay for nothing between requests: no write
// per node, no lock, and the bit is up for a few microseconds while every
// busy thread answers.
class SearchProgress {
 public:
  // Written by its own thread only, read by the reporting one.
  struct alignas(64) Slot {
    std::atomic<std::uint64_t> nodes{0};
    std::atomic<double> atoms{0};
    std::atomic<double> done{0};
  };

  // `carriedAtoms`: what the checkpoint the run resumed from had found.
  SearchProgress(std::size_t threads, std::atomic<std::uint32_t>& attention, ProgressReport report,
                 std::uint64_t carriedAtoms, bool resumed);

  Slot& slot(std::size_t thread) { return slots_[thread]; }
  // The current request; a thread answers each one once.
  std::uint32_t request() const { return request_.load(std::memory_order_acquire); }
  // A thread has answered the current request.
  void answered();

  // The reporting thread, every few milliseconds while the search runs.
  // Nothing is asked during the first second, so short runs never see a
  // request; after that the threads are asked every half second and the
  // report gets their sum on the tick after each request.
  void tick();
  // Shared with other ranks, the leader's reports add their latest figures
  // (see RankLink::othersProgress): their nodes, atoms and parts done. Set
  // by the reporting thread.
  void setElsewhere(const ProgressFigures& others) { elsewhere_ = others; }

 private:
  ProgressFigures figures(std::chrono::steady_clock::time_point now) const;

  std::size_t threads_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::uint32_t>& attention_;
  ProgressReport report_;
  std::uint64_t carriedAtoms_;
  bool resumed_;
  std::atomic<std::uint32_t> request_{0};
  std::atomic<std::size_t> answers_{0};
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point next_;
  bool asked_ = false;
  ProgressFigures elsewhere_;
};

}  // namespace vandric
