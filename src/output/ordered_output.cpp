#include "output/ordered_output.h"

#include <stdexcept>

namespace vandric {

namespace {
constexpr std::size_t chunkReserve = std::size_t{1} << 20;
}

OrderedOutput::OrderedOutput(std::size_t cap) : head_(new OutputSegment), cap_(cap) {}

OrderedOutput::~OrderedOutput() {
  OutputSegment* s = head_.load();
  while (s != nullptr) {
    OutputSegment* next = s->next;
    delete s;
    s = next;
  }
}

OutputSegment* OrderedOutput::insertAfter(OutputSegment* s) {
  std::lock_guard lock(mutex_);
  auto* fresh = new OutputSegment;
  fresh->next = s->next;
  s->next = fresh;
  return fresh;
}

// After a stop only the head takes output: the writer is about to end, and
// what it writes must stay one unbroken stretch. The head can still move on
// after a stop (a failing thread stops the run while the writer takes), so
// a segment once refused is refused for good.
void OrderedOutput::keepLocked(OutputSegment* s, std::string& chunk) {
  if (chunk.empty()) return;
  const bool head = head_.load(std::memory_order_relaxed) == s;
  if (s->broken || (stopped_ && !head)) {
    s->broken = true;
    return;
  }
  buffered_ += chunk.size();
  s->chunks.push_back(std::move(chunk));
  if (head) writerWake_.notify_one();
}

void OrderedOutput::publish(OutputSegment* s, std::string& chunk) {
  std::unique_lock lock(mutex_);
  keepLocked(s, chunk);
  chunk = std::string();
  if (!spare_.empty()) {
    chunk.swap(spare_.back());
    spare_.pop_back();
  }
  chunk.clear();
  if (chunk.capacity() < chunkReserve) chunk.reserve(chunkReserve);
  roomWake_.wait(lock, [&] {
    const bool head = head_.load(std::memory_order_relaxed) == s;
    if (stopped_) return true;
    if (head && headLimited_) {
      std::size_t queued = 0;
      for (const std::string& c : s->chunks) queued += c.size();
      if (queued > cap_) return false;
    }
    return buffered_ <= cap_ || (head && !headHeld_);
  });
}

void OrderedOutput::finish(OutputSegment* s, std::string& chunk) {
  std::lock_guard lock(mutex_);
  keepLocked(s, chunk);
  chunk.clear();
  // A task can complete after the stop, between two looks at it. Finished
  // without the lines it lost, its segment would let the writer pass on to
  // the next one's: a hole in the output that ends with a whole line.
  s->finished = !s->broken;
  writerWake_.notify_one();
}

bool OrderedOutput::headReadyLocked() const {
  const OutputSegment* h = head_.load(std::memory_order_relaxed);
  return stopped_ || !h->chunks.empty() || h->finished;
}

bool OrderedOutput::take(std::vector<std::string>& out, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  writerWake_.wait_for(lock, wait, [&] { return headReadyLocked(); });
  bool moved = false;
  while (true) {
    OutputSegment* h = head_.load(std::memory_order_relaxed);
    while (!h->chunks.empty()) {
      out.push_back(std::move(h->chunks.front()));
      h->chunks.pop_front();
    }
    if (!h->finished || h->next == nullptr) break;
    head_.store(h->next, std::memory_order_release);
    delete h;
    moved = true;
  }
  if (moved || headLimited_) roomWake_.notify_all();
  const OutputSegment* h = head_.load(std::memory_order_relaxed);
  return !(h->finished && h->next == nullptr && h->chunks.empty()) && !stopped_;
}

// Taken chunks count as waiting output until they have been written and come
// back here, so that what the writer holds is inside the cap too.
void OrderedOutput::recycle(std::vector<std::string>& buffers) {
  std::lock_guard lock(mutex_);
  for (auto& b : buffers) {
    buffered_ -= b.size();
    if (spare_.size() < 16 && b.capacity() >= chunkReserve) {
      b.clear();
      spare_.push_back(std::move(b));
    }
  }
  buffers.clear();
  if (buffered_ <= cap_) roomWake_.notify_all();
}

void OrderedOutput::beginStream(OutputSegment* s, std::uint64_t stream) {
  std::lock_guard lock(mutex_);
  s->stream = stream;
}

OutputSegment* OrderedOutput::append(std::uint64_t stream) {
  std::lock_guard lock(mutex_);
  OutputSegment* last = head_.load(std::memory_order_relaxed);
  while (last->next != nullptr) last = last->next;
  last->next = new OutputSegment;
  last->next->stream = stream;
  return last->next;
}

std::uint64_t OrderedOutput::cut(OutputSegment* s, std::uint64_t after, bool& own) {
  std::lock_guard lock(mutex_);
  // The stream at s: the head's, changed by every segment up to s that
  // starts one.
  std::uint64_t stream = headStream_;
  OutputSegment* p = head_.load(std::memory_order_relaxed);
  for (; p != s && p != nullptr; p = p->next)
    if (p->stream != 0) stream = p->stream == noStream ? 0 : p->stream;
  if (p == nullptr) throw std::logic_error("a task's output segment is not in the list");
  own = s->stream != 0 && s->stream != noStream;
  if (own) {
    stream = s->stream;
    s->stream = noStream;
  } else {
    if (stream == 0) throw std::logic_error("a task's output belongs to no stream");
    s->stream = after;
  }
  s->finished = true;
  writerWake_.notify_one();
  return stream;
}

void OrderedOutput::takeStreams(std::vector<StreamPiece>& out) {
  std::lock_guard lock(mutex_);
  bool moved = false;
  auto endStream = [&] {
    if (headStream_ != 0) out.push_back(StreamPiece{headStream_, true, {}});
    headStream_ = 0;
  };
  while (true) {
    OutputSegment* h = head_.load(std::memory_order_relaxed);
    if (h->stream != 0) {
      endStream();
      headStream_ = h->stream == noStream ? 0 : h->stream;
      h->stream = 0;
    }
    while (!h->chunks.empty()) {
      if (headStream_ == 0) throw std::logic_error("output that belongs to no stream");
      out.push_back(StreamPiece{headStream_, false, std::move(h->chunks.front())});
      h->chunks.pop_front();
    }
    if (!h->finished) break;
    if (h->next == nullptr) {
      endStream();
      break;
    }
    head_.store(h->next, std::memory_order_release);
    delete h;
    moved = true;
  }
  if (moved) roomWake_.notify_all();
}

std::uint64_t OrderedOutput::headStream() {
  std::lock_guard lock(mutex_);
  return headStream_;
}

void OrderedOutput::holdHead(bool hold) {
  std::lock_guard lock(mutex_);
  if (headHeld_ && !hold) roomWake_.notify_all();
  headHeld_ = hold;
}

void OrderedOutput::limitHead(bool limit) {
  std::lock_guard lock(mutex_);
  headLimited_ = limit;
  roomWake_.notify_all();
}

void OrderedOutput::release(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  buffered_ -= bytes;
  if (buffered_ <= cap_) roomWake_.notify_all();
}

void OrderedOutput::reuse(std::vector<std::string>& buffers) {
  std::lock_guard lock(mutex_);
  auto keep = buffers.begin();
  for (std::string& b : buffers) {
    if (spare_.size() < 16 && b.capacity() >= chunkReserve) {
      b.clear();
      spare_.push_back(std::move(b));
    } else {
      // Moving a string onto itself empties it.
      if (&*keep != &b) *keep = std::move(b);
      ++keep;
    }
  }
  buffers.erase(keep, buffers.end());
}

void OrderedOutput::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  roomWake_.notify_all();
  writerWake_.notify_all();
}

}  // namespace vandric
