#include "output/stream_merge.h"

#include <algorithm>

#include "base/exception.h"
#include "output/ordered_output.h"

namespace vandric {

std::int64_t StreamMerge::creditQuantum(std::size_t budget, int ranks) {
  // Starting credit uses about a quarter of the budget: 1600 bytes and 4 ranks give 100 each. At
  // least 1, so a small budget still grants something.
  return std::max<std::int64_t>(static_cast<std::int64_t>(budget) / (4 * std::max(ranks, 1)), 1);
}

StreamMerge::StreamMerge(std::size_t budget, int ranks, std::uint64_t root)
    : budget_(static_cast<std::int64_t>(budget)),
      quantum_(creditQuantum(budget, ranks)),
      unused_(static_cast<std::size_t>(ranks), creditQuantum(budget, ranks)) {
  order_.push_back(Stream{root, 0, false, {}});
  where_[root] = order_.begin();
}

StreamMerge::Place StreamMerge::find(std::uint64_t stream) {
  const auto it = where_.find(stream);
  if (it == where_.end())
    throw RunException("A rank named a stream of lines that no rank has begun.");
  return it->second;
}

void StreamMerge::cut(int from, std::uint64_t before, std::uint64_t stream, std::uint64_t after) {
  Place at = std::next(find(before));
  // Both go in before the same position, giving before, stream, after. List iterators survive
  // insertion, so those in where_ stay valid.
  where_[stream] = order_.insert(at, Stream{stream, -1, false, {}});
  where_[after] = order_.insert(at, Stream{after, from, false, {}});
}

void StreamMerge::heldBy(std::uint64_t stream, int rank) {
  find(stream)->holder = rank;
}

void StreamMerge::lines(int from, std::uint64_t stream, bool paid, std::string bytes) {
  if (paid) unused_[static_cast<std::size_t>(from)] -= static_cast<std::int64_t>(bytes.size());
  const Place s = find(stream);
  if (s == order_.begin()) {
    ready_.push_back(std::move(bytes));
    return;
  }
  // A chunk that waits is charged at the room its buffer takes, as a
  // thread's waiting output is. A mostly empty buffer (a short last chunk
  // of a task, received into a spare) waits as a copy of its size, and the
  // buffer goes back to the spares.
  if (bytes.capacity() - bytes.size() > outputLineSlack) {
    std::string exact(bytes);
    if (spare_.size() < spareChunks) {
      bytes.clear();
      spare_.push_back(std::move(bytes));
    }
    bytes = std::move(exact);
  }
  waiting_ += bytes.capacity();
  s->chunks.push_back(std::move(bytes));
}

void StreamMerge::end(std::uint64_t stream) {
  find(stream)->finished = true;
  advance();
}

// The head stream's chunks are written as they come; once it has ended,
// the next one's waiting chunks follow.
void StreamMerge::advance() {
  while (true) {
    Stream& h = order_.front();
    for (std::string& c : h.chunks) {
      waiting_ -= c.capacity();
      ready_.push_back(std::move(c));
    }
    h.chunks.clear();
    if (!h.finished || order_.size() == 1) return;
    where_.erase(h.id);
    order_.pop_front();
  }
}

void StreamMerge::take(std::vector<std::string>& out) {
  for (std::string& c : ready_) out.push_back(std::move(c));
  ready_.clear();
}

bool StreamMerge::complete() const {
  return order_.size() == 1 && order_.front().finished && ready_.empty();
}

void StreamMerge::notices(std::vector<Notice>& out) {
  const Stream& h = order_.front();
  // Repeated only when the front stream or its holder changes; a stream still on its way has no
  // one to tell.
  if (h.holder >= 0 && !h.finished && (told_ != h.id || toldTo_ != h.holder)) {
    told_ = h.id;
    toldTo_ = h.holder;
    out.push_back(Notice{h.holder, true, 0, h.id});
  }
  // Credit is topped up once half of it is used, while what waits and what
  // is granted stay within the budget.
  std::int64_t room = budget_ - static_cast<std::int64_t>(waiting_);
  for (std::int64_t u : unused_) room -= std::max<std::int64_t>(u, 0);
  const std::size_t ranks = unused_.size();
  for (std::size_t step = 0; step < ranks; ++step) {
    const std::size_t r = (nextGrant_ + step) % ranks;
    if (unused_[r] > quantum_ / 2) continue;
    const std::int64_t give = quantum_ - unused_[r];
    // A rank can overdraw with its last chunk. With quantum 100 and -20 unused, it is given 120,
    // but only 100 counts against the room.
    const std::int64_t takes = quantum_ - std::max<std::int64_t>(unused_[r], 0);
    if (takes > room) continue;
    unused_[r] = quantum_;
    room -= takes;
    out.push_back(Notice{static_cast<int>(r), false, give, 0});
    nextGrant_ = r + 1;
  }
}

std::string StreamMerge::spare() {
  if (spare_.empty()) return {};
  std::string s = std::move(spare_.back());
  spare_.pop_back();
  return s;
}

void StreamMerge::recycle(std::vector<std::string>& written) {
  for (std::string& b : written)
    if (spare_.size() < spareChunks) spare_.push_back(std::move(b));
  written.clear();
}

}  // namespace vandric
