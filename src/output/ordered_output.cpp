#include "output/ordered_output.h"

#include <stdexcept>

namespace vandric {

namespace {

// The bytes a chunk takes while it waits.
std::size_t charge(const std::string& chunk) {
  return chunk.capacity();
}

// The lines of `chunk` as they will wait: a buffer mostly empty (the last
// chunk of a task, or the head's handed over early) is copied out at its
// size, and `chunk` keeps its buffer for the next lines; a full one is
// moved, and `chunk` left without a buffer. Short tasks by the thousand
// would otherwise each hold a whole buffer for a few lines.
std::string linesOf(std::string& chunk) {
  if (chunk.capacity() - chunk.size() <= outputLineSlack) return std::move(chunk);
  std::string exact(chunk);
  chunk.clear();
  return exact;
}

}  // namespace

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
  // The newest segment lands closest to s: inserting A and then B gives s, B, A, so siblings go in
  // last one first.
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
  buffered_ += charge(chunk);
  s->chunks.push_back(std::move(chunk));
  if (head) writerWake_.notify_one();
}

bool OrderedOutput::mayGoOnLocked(const OutputSegment* s) const {
  if (buffered_ <= cap_) return true;
  return head_.load(std::memory_order_relaxed) == s && !headHeld_ && s->chunks.empty();
}

void OrderedOutput::publish(OutputSegment* s, std::string& chunk) {
  std::string lines = linesOf(chunk);
  std::unique_lock lock(mutex_);
  keepLocked(s, lines);
  if (chunk.capacity() < outputChunkRoom) {
    chunk = std::string();
    if (!spare_.empty()) {
      chunk.swap(spare_.back());
      spare_.pop_back();
    }
  }
  chunk.clear();
  if (chunk.capacity() < outputChunkRoom) chunk.reserve(outputChunkRoom);
  if (stopped_ || mayGoOnLocked(s)) return;
  ++paused_;
  roomWake_.wait(lock, [&] { return stopped_ || mayGoOnLocked(s); });
  --paused_;
}

// A thread that finished its segment ahead of its turn waits as one that
// handed over a chunk does, or else short tasks would pile up output past
// the cap without end; but only until the writer has passed the segment,
// since the work that comes before it may lie in the queue for this very
// thread to take.
void OrderedOutput::finish(OutputSegment* s, std::string& chunk) {
  std::string lines = linesOf(chunk);
  std::unique_lock lock(mutex_);
  keepLocked(s, lines);
  chunk.clear();
  // A task can complete after the stop, between two looks at it. Finished
  // without the lines it lost, its segment would let the writer pass on to
  // the next one's: a hole in the output that ends with a whole line.
  s->finished = !s->broken;
  writerWake_.notify_one();
  if (!s->finished || stopped_ || buffered_ <= cap_) return;
  s->waited = true;
  ++paused_;
  roomWake_.wait(lock, [&] { return stopped_ || s->passed || mayGoOnLocked(s); });
  --paused_;
  if (s->passed)
    delete s;
  else
    s->waited = false;
}

void OrderedOutput::passLocked(OutputSegment* h) {
  if (h->waited)
    h->passed = true;
  else
    delete h;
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
    moved = moved || !h->chunks.empty();
    while (!h->chunks.empty()) {
      out.push_back(std::move(h->chunks.front()));
      h->chunks.pop_front();
    }
    if (!h->finished || h->next == nullptr) break;
    head_.store(h->next, std::memory_order_release);
    passLocked(h);
    moved = true;
  }
  if (moved) roomWake_.notify_all();
  const OutputSegment* h = head_.load(std::memory_order_relaxed);
  return !(h->finished && h->next == nullptr && h->chunks.empty()) && !stopped_;
}

// Taken chunks count as waiting output until they have been written and come
// back here, so that what the writer holds is inside the cap too.
void OrderedOutput::recycle(std::vector<std::string>& buffers) {
  std::lock_guard lock(mutex_);
  for (auto& b : buffers) {
    buffered_ -= charge(b);
    if (spare_.size() < spareOutputChunks && b.capacity() >= outputChunkRoom) {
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
  // With headStream_ 5, a later segment starting 9 and then s with 0, the walk yields 9.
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
    moved = moved || !h->chunks.empty();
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
    passLocked(h);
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

void OrderedOutput::release(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  buffered_ -= bytes;
  if (buffered_ <= cap_) roomWake_.notify_all();
}

void OrderedOutput::reuse(std::vector<std::string>& buffers) {
  std::lock_guard lock(mutex_);
  auto keep = buffers.begin();
  for (std::string& b : buffers) {
    if (spare_.size() < spareOutputChunks && b.capacity() >= outputChunkRoom) {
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

std::size_t OrderedOutput::held() {
  std::lock_guard lock(mutex_);
  return buffered_;
}

int OrderedOutput::pausedThreads() {
  std::lock_guard lock(mutex_);
  return paused_;
}

}  // namespace vandric
