#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "checkpoints/checkpoint.h"
#include "checkpoints/checkpointer.h"
#include "support/search_runs.h"

namespace vandric::searchcheck {

// A plan that checkpoints the run as often as it can, into `file`. The run
// writes its own identity, that of the plan it searches by.
inline CheckpointPlan pausingPlan(const Arguments&, const SearchLimits&,
                                  const std::filesystem::path& file) {
  CheckpointPlan plan;
  plan.file = file.string();
  plan.intervalSeconds = 0.001;
  return plan;
}

// Copies of a checkpoint file taken every few milliseconds by a thread of
// their own while a run writes it, each a state the run passed through.
class CheckpointCopies {
 public:
  explicit CheckpointCopies(std::string file)
      : file_(std::move(file)), watcher_([this] {
          while (running_.load()) {
            if (std::filesystem::exists(file_)) copies_.insert(fileText(file_));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
          }
        }) {}
  CheckpointCopies(const CheckpointCopies&) = delete;
  CheckpointCopies& operator=(const CheckpointCopies&) = delete;
  ~CheckpointCopies() { stop(); }

  // Stops copying; the copies taken, every one different.
  const std::set<std::string>& stop() {
    running_.store(false);
    if (watcher_.joinable()) watcher_.join();
    return copies_;
  }

 private:
  std::string file_;
  std::atomic<bool> running_{true};
  std::set<std::string> copies_;
  std::thread watcher_;
};

}  // namespace vandric::searchcheck
