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

// A thread hands its chunk of lines over once it holds outputChunkTarget
// bytes. Its buffer has room beyond that for the line that crosses the
// target (of any group whose lines are shorter than outputLineSlack), so
// that this line does not make the buffer grow: grown, a buffer doubles,
// and the output held twice the address space it counted.
inline constexpr std::size_t outputChunkTarget = std::size_t{1} << 20;
inline constexpr std::size_t outputLineSlack = std::size_t{64} << 10;
inline constexpr std::size_t outputChunkRoom = outputChunkTarget + outputLineSlack;
// Written buffers kept for the threads' next chunks.
inline constexpr std::size_t spareOutputChunks = 16;
// What the output holds beside the cap on the output that waits: each
// thread's chunk in hand and the one it handed over past the cap (a thread
// pauses only after it handed one over), the head's one more that the writer
// has taken and not yet written, and the spare buffers.
inline constexpr std::size_t outputBuffersPerThread = 2 * outputChunkRoom;
inline constexpr std::size_t outputBuffersShared = (1 + spareOutputChunks) * outputChunkRoom;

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
  // The thread that finished this segment waits until the writer passed it
  // (or there is room): the writer then leaves the segment to that thread
  // to delete, marked `passed`.
  bool waited = false;
  bool passed = false;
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
// everything before it; once more than `cap` bytes wait (the buffers'
// capacity, which is what they take), threads working ahead pause until the
// writer catches up, after handing over a chunk or finishing a segment.
// The thread that owns the head segment then pauses only until the writer
// has taken what it handed over, so it never waits on the others.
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

  // The bytes that wait now (charged as the buffers' capacity), and the
  // threads paused for room.
  std::size_t held();
  int pausedThreads();

 private:
  bool headReadyLocked() const;
  // Whether the thread of s may go on: there is room, or s is the head and
  // the writer took all of it.
  bool mayGoOnLocked(const OutputSegment* s) const;
  // Passes the head h: deleted, or left to the thread that waits on it.
  void passLocked(OutputSegment* h);
  // Hands `chunk` to s if s still takes output, else marks s broken.
  void keepLocked(OutputSegment* s, std::string& chunk);

  std::mutex mutex_;
  std::condition_variable writerWake_;
  std::condition_variable roomWake_;
  std::atomic<OutputSegment*> head_;
  std::size_t buffered_ = 0;
  int paused_ = 0;
  const std::size_t cap_;
  bool stopped_ = false;
  bool headHeld_ = false;
  std::uint64_t headStream_ = 0;
  std::vector<std::string> spare_;
};

}  // namespace vandric
