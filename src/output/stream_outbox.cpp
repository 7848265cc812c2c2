#include "output/stream_outbox.h"

namespace vandric {

StreamOutbox::StreamOutbox(OrderedOutput& output, int rank, int ranks, std::int64_t credit)
    : output_(output),
      rank_(static_cast<std::uint64_t>(rank)),
      ranks_(static_cast<std::uint64_t>(ranks)),
      credit_(credit) {}

// Every process numbers its own streams, apart from every other's.
std::uint64_t StreamOutbox::newStream() {
  return ++made_ * ranks_ + rank_;
}

StreamOutbox::Export StreamOutbox::exportSegment(OutputSegment* s) {
  Export e;
  const std::uint64_t after = newStream();
  bool own = false;
  const std::uint64_t before = output_.cut(s, after, own);
  if (own) {
    e.stream = before;
    return e;
  }
  e.stream = newStream();
  e.cut = true;
  e.before = before;
  e.after = after;
  return e;
}

void StreamOutbox::send(Queue& q, std::vector<Outgoing>& out) {
  while (!q.pieces.empty()) {
    StreamPiece& p = q.pieces.front();
    Outgoing o{q.stream, p.end, false, {}};
    if (!p.end && q.stream != head_) {
      if (credit_ <= 0) return;
      credit_ -= static_cast<std::int64_t>(p.chunk.size());
      o.paid = true;
    }
    o.bytes = std::move(p.chunk);
    out.push_back(std::move(o));
    q.pieces.pop_front();
  }
}

void StreamOutbox::pump(std::vector<Outgoing>& out) {
  taken_.clear();
  output_.takeStreams(taken_);
  // The pieces of one stream come together, and a stream never goes on
  // after its end.
  for (StreamPiece& p : taken_) {
    if (queues_.empty() || queues_.back().stream != p.stream || queues_.back().ended)
      queues_.push_back(Queue{p.stream, false, {}});
    queues_.back().ended = p.end;
    queues_.back().pieces.push_back(std::move(p));
  }
  // The stream the leader writes first, then the others in the order they
  // began, as far as the credit goes; ends cost nothing.
  for (Queue& q : queues_)
    if (q.stream == head_) send(q, out);
  for (Queue& q : queues_) send(q, out);
  for (auto q = queues_.begin(); q != queues_.end();)
    q = q->ended && q->pieces.empty() ? queues_.erase(q) : q + 1;
  output_.holdHead(output_.headStream() != head_ && credit_ <= 0);
}

void StreamOutbox::sent(std::string& bytes, std::size_t charged) {
  output_.release(charged);
  spent_.clear();
  spent_.push_back(std::move(bytes));
  output_.reuse(spent_);
}

}  // namespace vandric
