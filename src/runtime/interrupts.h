#pragma once

#include <atomic>
#include <cstdint>

namespace vandric {

// SIGINT and SIGTERM stop a running search cleanly: the handler only records
// the signal and raises the stop bit of the running search, which every
// search thread checks once per node; the writer then finishes the lines it
// can write in order and the driver exits with 128 + the signal. The
// handlers stay for the rest of the run: after the search a signal is only
// recorded, and the driver ends the run once the file it writes is whole,
// instead of the signal cutting it anywhere.
void installInterruptHandlers();
int pendingSignal();
// The attention word of the search that is running now, or null, and the
// bits a signal raises in it: the stop bit, or none where the driver stops
// the search itself after writing a checkpoint.
void setInterruptTarget(std::atomic<std::uint32_t>* attention, std::uint32_t raise);

// The search a signal reaches, for as long as its threads run: cleared by
// clear() once they are joined, and however the search is left before, so
// that a signal never reaches the attention word of a search that is gone.
class InterruptTarget {
 public:
  InterruptTarget(std::atomic<std::uint32_t>* attention, std::uint32_t raise) {
    setInterruptTarget(attention, raise);
  }
  ~InterruptTarget() { clear(); }
  InterruptTarget(const InterruptTarget&) = delete;
  InterruptTarget& operator=(const InterruptTarget&) = delete;
  void clear() {
    if (set_) setInterruptTarget(nullptr, 0);
    set_ = false;
  }

 private:
  bool set_ = true;
};

}  // namespace vandric
