#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vandric {

// The output of one search task, in the place its subtree has in the
// depth-first order. Segments form a list in output order; the writer drains
// the head segment and moves on when it is finished.
struct OutputSegment {
  std::deque<std::string> chunks;  // published, not yet written
  bool finished = false;
  OutputSegment* next = nullptr;
};

// Puts the output of parallel search tasks back into depth-first order.
// Chunks hold complete lines only, so whatever has been written is always
// the first k lines of the whole output. Output that finished early waits for
// everything before it; once more than `cap` bytes wait, threads working
// ahead pause until the writer catches up. The thread that owns the head
// segment never waits.
class OrderedOutput {
 public:
  explicit OrderedOutput(std::size_t cap);
  ~OrderedOutput();

  OutputSegment* root() { return head_.load(); }
  // A new segment directly after s, for the siblings a thread gives away.
  OutputSegment* insertAfter(OutputSegment* s);
  // Hands over a chunk of complete lines; `chunk` comes back empty, with a
  // recycled buffer.
  void publish(OutputSegment* s, std::string& chunk);
  void finish(OutputSegment* s, std::string& chunk);
  bool isHead(const OutputSegment* s) const { return head_.load(std::memory_order_acquire) == s; }

  // Writer side: moves every chunk that can be written now into `out`, in
  // order, waiting up to `wait` for one. Returns false once all segments are
  // finished and everything has been taken.
  bool take(std::vector<std::string>& out, std::chrono::milliseconds wait);
  void recycle(std::vector<std::string>& buffers);
  // Stops the run: waiting threads return at once, and only the head
  // segment still takes publications, so what reaches the writer stays one
  // unbroken stretch of the output.
  void stop();

 private:
  bool headReadyLocked() const;

  std::mutex mutex_;
  std::condition_variable writerWake_;
  std::condition_variable roomWake_;
  std::atomic<OutputSegment*> head_;
  std::size_t buffered_ = 0;
  const std::size_t cap_;
  bool stopped_ = false;
  std::vector<std::string> spare_;
};

}  // namespace vandric
