#include "engine/search_progress.h"

#include <algorithm>
#include <cmath>

#include "engine/attention_bits.h"

namespace vandric {

namespace {

constexpr auto firstRequest = std::chrono::milliseconds(1000);
constexpr auto interval = std::chrono::milliseconds(500);

}  // namespace

SearchProgress::SearchProgress(std::size_t threads, std::atomic<std::uint32_t>& attention,
                               ProgressReport report, std::uint64_t carriedAtoms, bool resumed)
    : threads_(threads),
      slots_(std::make_unique<Slot[]>(threads)),
      attention_(attention),
      report_(std::move(report)),
      carriedAtoms_(carriedAtoms),
      resumed_(resumed),
      start_(std::chrono::steady_clock::now()),
      next_(start_ + firstRequest) {}

void SearchProgress::answered() {
  if (answers_.fetch_add(1, std::memory_order_relaxed) + 1 == threads_)
    attention_.fetch_and(~std::uint32_t{wantProgress}, std::memory_order_relaxed);
}

void SearchProgress::tick() {
  const auto now = std::chrono::steady_clock::now();
  if (asked_) {
    // Threads that are idle, or between tasks, never answer; their slots
    // hold what they had when their last task ended.
    attention_.fetch_and(~std::uint32_t{wantProgress}, std::memory_order_relaxed);
    asked_ = false;
    if (report_) report_(figures(now));
    return;
  }
  if (now < next_) return;
  next_ = now + interval;
  answers_.store(0, std::memory_order_relaxed);
  request_.fetch_add(1, std::memory_order_release);
  attention_.fetch_or(wantProgress);
  asked_ = true;
}

ProgressFigures SearchProgress::figures(std::chrono::steady_clock::time_point now) const {
  ProgressFigures f;
  f.seconds = std::chrono::duration<double>(now - start_).count();
  f.resumed = resumed_;
  f.nodes = elsewhere_.nodes;
  double atoms = static_cast<double>(elsewhere_.atoms);
  double done = elsewhere_.done;
  for (std::size_t i = 0; i < threads_; ++i) {
    f.nodes += slots_[i].nodes.load(std::memory_order_relaxed);
    atoms += slots_[i].atoms.load(std::memory_order_relaxed);
    done += slots_[i].done.load(std::memory_order_relaxed);
  }
  f.atoms = carriedAtoms_ + static_cast<std::uint64_t>(std::llround(std::max(atoms, 0.0)));
  f.done = std::clamp(done, 0.0, 1.0);
  return f;
}

}  // namespace vandric
