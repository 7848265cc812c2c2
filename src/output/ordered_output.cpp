#include "output/ordered_output.h"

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

void OrderedOutput::publish(OutputSegment* s, std::string& chunk) {
  std::unique_lock lock(mutex_);
  const bool head = head_.load(std::memory_order_relaxed) == s;
  if ((!stopped_ || head) && !chunk.empty()) {
    buffered_ += chunk.size();
    s->chunks.push_back(std::move(chunk));
    if (head) writerWake_.notify_one();
  }
  chunk = std::string();
  if (!spare_.empty()) {
    chunk.swap(spare_.back());
    spare_.pop_back();
  }
  chunk.clear();
  if (chunk.capacity() < chunkReserve) chunk.reserve(chunkReserve);
  roomWake_.wait(lock, [&] {
    return stopped_ || buffered_ <= cap_ || head_.load(std::memory_order_relaxed) == s;
  });
}

void OrderedOutput::finish(OutputSegment* s, std::string& chunk) {
  std::lock_guard lock(mutex_);
  if (!stopped_ && !chunk.empty()) {
    buffered_ += chunk.size();
    s->chunks.push_back(std::move(chunk));
  }
  chunk.clear();
  s->finished = true;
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
  if (moved) roomWake_.notify_all();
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

void OrderedOutput::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  roomWake_.notify_all();
  writerWake_.notify_all();
}

}  // namespace vandric
