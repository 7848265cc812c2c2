#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace vandric {

// The leading process of a search shared by several: puts the streams of
// lines of every process (see StreamOutbox) in the depth-first order of the
// whole search and hands the first stream's chunks to the writer as they
// arrive; the other streams' chunks wait here. What waits, together with the
// credit granted and not yet used, stays within a budget: a process gets
// more credit only as the waiting output is written. The process that holds
// the first stream is told so and sends it without credit, so the writer
// always has a stream that can go on, and the search cannot stall.
class StreamMerge {
 public:
  // Written buffers kept for the chunks that come from the other processes.
  static constexpr std::size_t spareChunks = 32;

  // The credit every process starts with, and is topped up to.
  static std::int64_t creditQuantum(std::size_t budget, int ranks);

  // The output starts as stream `root`, held by process 0.
  StreamMerge(std::size_t budget, int ranks, std::uint64_t root);

  // From process `from`: its stream `before` goes on as `after`, with
  // `stream`, a task it gave away, in between.
  void cut(int from, std::uint64_t before, std::uint64_t stream, std::uint64_t after);
  // The task of `stream` went to process `rank`.
  void heldBy(std::uint64_t stream, int rank);
  void lines(int from, std::uint64_t stream, bool paid, std::string bytes);
  void end(std::uint64_t stream);

  // The chunks that can be written now, in order.
  void take(std::vector<std::string>& out);
  // Every stream has ended and been taken.
  bool complete() const;

  // What to tell a process: more credit (`bytes`), or the stream that is
  // written now (`head`).
  struct Notice {
    int rank = 0;
    bool isHead = false;
    std::int64_t bytes = 0;
    std::uint64_t head = 0;
  };
  void notices(std::vector<Notice>& out);

  // Bytes of output that wait for their turn, at the room their buffers
  // take.
  std::size_t waiting() const { return waiting_; }
  // A buffer to receive a chunk into, and written chunks back for reuse.
  std::string spare();
  void recycle(std::vector<std::string>& written);

 private:
  struct Stream {
    std::uint64_t id = 0;
    int holder = -1;  // the process that runs it, -1 while it is on its way
    bool finished = false;
    std::deque<std::string> chunks;
  };
  using Place = std::list<Stream>::iterator;
  Place find(std::uint64_t stream);
  void advance();

  std::list<Stream> order_;
  std::unordered_map<std::uint64_t, Place> where_;
  std::vector<std::string> ready_;
  std::size_t waiting_ = 0;
  std::int64_t budget_;
  std::int64_t quantum_;
  std::vector<std::int64_t> unused_;  // credit granted to each process, not yet used
  std::uint64_t told_ = 0;            // the head stream last announced ...
  int toldTo_ = -1;                   // ... and to whom
  std::size_t nextGrant_ = 0;
  std::vector<std::string> spare_;
};

}  // namespace vandric
