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
  // A chunk was refused after a stop: `chunks` hold only the start of the
  // segment's output, and it takes nothing more and never finishes, so the
  // writer stops at it instead of passing over the lines it lacks.
  bool broken = false;
  // Output shared with other processes comes in streams (see StreamOutbox):
  // non-zero, this segment starts the stream of that id (noStream: it ends
  // the stream before it and starts none); 0, it goes on with the stream
  // before it.
  std::uint64_t stream = 0;
  OutputSegment* next = nullptr;
};

inline constexpr std::uint64_t noStream = ~std::uint64_t{0};

// A piece of output taken in order from segments that carry streams: a chunk
// of the stream, or (`end`, no bytes) the end of the stream.
struct StreamPiece {
  std::uint64_t stream = 0;
  bool end = false;
  std::string chunk;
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

  // Output in streams. `beginStream` makes s start a stream; `append` adds
  // a segment that starts one at the end of the list (every segment before
  // it is finished: the process had run out of work).
  void beginStream(OutputSegment* s, std::uint64_t stream);
  OutputSegment* append(std::uint64_t stream);
  // The segment of a task not yet begun that leaves for another process:
  // it is finished empty here and starts stream `after` for what follows
  // it. Returns the stream whose output it lay in, which is thereby cut in
  // two; or, when the segment started a stream of its own, that stream,
  // with `own` set, as the task takes it along and nothing is cut.
  std::uint64_t cut(OutputSegment* s, std::uint64_t after, bool& own);
  // Like `take`, without waiting: every chunk that can be written now, each
  // with its stream, and the end of each stream passed over, including the
  // last one once every segment is finished and taken.
  void takeStreams(std::vector<StreamPiece>& out);
  // The stream of the head segment's output (0: none).
  std::uint64_t headStream();
  // Held, the thread of the head segment too waits while more than the cap
  // waits: the writer cannot pass its output on for now.
  void holdHead(bool hold);
  // Limited, the thread of the head segment waits while more than the cap
  // of its own output waits to be taken: for a writer that may be slower
  // than the search (a pipe to a slow reader), where the head's output
  // would otherwise grow without bound. The others still wait on the whole
  // of what waits, which only the head's progress can lower, so the head
  // waits on its own output alone.
  void limitHead(bool limit);
  // Taken bytes that were handed on rather than written here: they no
  // longer wait.
  void release(std::size_t bytes);
  // Buffers written elsewhere, for the threads' chunks, as far as they are
  // wanted; the others stay in `buffers`.
  void reuse(std::vector<std::string>& buffers);

  // Writer side: moves every chunk that can be written now into `out`, in
  // order, waiting up to `wait` for one. Returns false once all segments are
  // finished and everything has been taken.
  bool take(std::vector<std::string>& out, std::chrono::milliseconds wait);
  void recycle(std::vector<std::string>& buffers);
  // Stops the run: waiting threads return at once, and only the head
  // segment still takes publications, so what reaches the writer stays one
  // unbroken stretch of the output. A segment refused a chunk is broken:
  // a task that completes after the stop finishes its segment only if
  // every line of it is there.
  void stop();

 private:
  bool headReadyLocked() const;
  // Hands `chunk` to s if s still takes output, else marks s broken.
  void keepLocked(OutputSegment* s, std::string& chunk);

  std::mutex mutex_;
  std::condition_variable writerWake_;
  std::condition_variable roomWake_;
  std::atomic<OutputSegment*> head_;
  std::size_t buffered_ = 0;
  const std::size_t cap_;
  bool stopped_ = false;
  bool headHeld_ = false;
  bool headLimited_ = false;
  std::uint64_t headStream_ = 0;
  std::vector<std::string> spare_;
};

}  // namespace vandric
