#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "output/ordered_output.h"

namespace vandric {

// The lines of one process of a search shared by several, on their way to
// the leading process, which writes every line (see StreamMerge). The
// process's output is cut into streams: each task that comes from another
// process starts one, and a task that leaves for another takes its place in
// the output along as a stream of its own, cutting the stream it lay in in
// two, so the leader learns where it goes. Chunks go out tagged by stream.
// The leader lets a process send output it cannot write yet only as far as
// it has granted credit; the stream it writes now, which it names, goes out
// at once. A process that can send nothing holds its threads: those working
// ahead as ever, and the thread of its own head segment too.
class StreamOutbox {
 public:
  // `rank` of `ranks` processes, with `credit` bytes granted at the start.
  StreamOutbox(OrderedOutput& output, int rank, int ranks, std::int64_t credit);

  std::uint64_t newStream();

  // A task not yet begun leaves this process (its segment `s`): the stream
  // it takes along, and when that one is new, the stream it cuts in two:
  // `before` goes on as `after` after it.
  struct Export {
    std::uint64_t stream = 0;
    bool cut = false;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
  };
  Export exportSegment(OutputSegment* s);

  void grant(std::int64_t bytes) { credit_ += bytes; }
  // The stream the leader writes now.
  void headIs(std::uint64_t stream) { head_ = stream; }

  // Output for the leader: a chunk of a stream (`paid` with credit), or the
  // end of a stream.
  struct Outgoing {
    std::uint64_t stream = 0;
    bool end = false;
    bool paid = false;
    std::string bytes;
  };
  // Takes what the threads have handed over and adds to `out` what may go
  // now, in the order it must reach the leader within each stream.
  void pump(std::vector<Outgoing>& out);
  // A chunk's bytes once sent, back to the threads as a buffer; or, handed
  // on whole, only what they took. `charged` is what the chunk took when it
  // was taken (its buffer's capacity then: sending may have grown it).
  void sent(std::string& bytes, std::size_t charged);
  void handedOver(std::size_t charged) { output_.release(charged); }
  // Nothing taken waits here to be sent.
  bool empty() const { return queues_.empty(); }

 private:
  struct Queue {
    std::uint64_t stream = 0;
    bool ended = false;
    std::deque<StreamPiece> pieces;
  };
  // Sends the front of q while it may go.
  void send(Queue& q, std::vector<Outgoing>& out);

  OrderedOutput& output_;
  std::uint64_t rank_;
  std::uint64_t ranks_;
  std::uint64_t made_ = 0;
  std::int64_t credit_;
  std::uint64_t head_ = 0;
  std::deque<Queue> queues_;  // in the order their streams began here
  std::vector<StreamPiece> taken_;
  std::vector<std::string> spent_;
};

}  // namespace vandric
