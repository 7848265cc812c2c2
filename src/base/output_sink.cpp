#include "base/output_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vandric {

namespace {

// Every byte that goes out is counted, so the count must cost little next to
// the write: per-byte tallies in blocks short enough that none overflows let
// the compiler compare a vector of bytes per instruction, about ten times
// the speed of std::count, which widens each byte's tally to 64 bits.
std::uint64_t countNewlines(const char* data, std::size_t size) {
  constexpr std::size_t lanes = 32;
  constexpr std::size_t rounds = 255;
  std::uint64_t total = 0;
  for (; size >= lanes * rounds; size -= lanes * rounds) {
    std::uint8_t tally[lanes] = {};
    for (std::size_t r = 0; r < rounds; ++r, data += lanes)
      for (std::size_t l = 0; l < lanes; ++l) tally[l] += data[l] == '\n';
    for (std::uint8_t t : tally) total += t;
  }
  return total + static_cast<std::uint64_t>(std::count(data, data + size, '\n'));
}

}  // namespace

OutputSink::OutputSink(int fd, std::string name, bool ownsFd)
    : fd_(fd), ownsFd_(ownsFd), name_(std::move(name)) {
  buffer_.reserve(capacity);
}

OutputSink::~OutputSink() {
  if (fd_ < 0) return;
  if (opened_) {
    closeAtWholeLines();
    return;
  }
  flush();
  if (ownsFd_) ::close(fd_);
}

bool OutputSink::openFile(OutputSink& sink, const std::string& path) {
  sink.name_ = path;
  sink.buffer_.reserve(capacity);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    sink.error_ = std::strerror(errno);
    return false;
  }
  sink.fd_ = fd;
  sink.ownsFd_ = true;
  sink.opened_ = true;
  return true;
}

// Counted from the bytes the system took, not from what callers meant to be
// lines: a short write can end anywhere.
void OutputSink::noteWritten(const char* data, std::size_t size) {
  const char* end = data + size;
  const char* lastEnd = end;
  while (lastEnd != data && lastEnd[-1] != '\n') --lastEnd;
  if (lastEnd != data) {
    wholeLines_ += countNewlines(data, static_cast<std::size_t>(lastEnd - data));
    wholeLineBytes_ = bytesWritten_ + static_cast<std::uint64_t>(lastEnd - data);
  }
  bytesWritten_ += size;
}

void OutputSink::cutBackToWholeLines() {
  // Only a file this sink created starts at offset 0 with nothing of anyone
  // else's before it.
  if (!opened_) return;
  while (::ftruncate(fd_, static_cast<off_t>(wholeLineBytes_)) != 0) {
    // A device or a pipe cannot be cut; the message then claims nothing.
    if (errno != EINTR) return;
  }
  cutToWholeLines_ = true;
}

void OutputSink::writeAll(const char* data, std::size_t size) {
  if (fd_ < 0 || failed()) return;
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      cutBackToWholeLines();
      return;
    }
    noteWritten(data, static_cast<std::size_t>(n));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void OutputSink::writeLarge(std::string_view bytes) {
  flush();
  if (bytes.size() < capacity) {
    buffer_.append(bytes);
    return;
  }
  writeAll(bytes.data(), bytes.size());
}

void OutputSink::flush() {
  if (buffer_.empty()) return;
  writeAll(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void OutputSink::closeAtWholeLines() {
  if (fd_ < 0) return;
  buffer_.resize(buffer_.rfind('\n') + 1);  // npos + 1: none, and nothing is kept
  flush();
  if (!failed() && bytesWritten_ != wholeLineBytes_) cutBackToWholeLines();
  close();
}

void OutputSink::close() {
  if (fd_ < 0) return;
  flush();
  if (ownsFd_ && ::close(fd_) != 0) {
    if (!failed()) error_ = std::strerror(errno);
    // What a failed close leaves on disk is not known, cut back or not.
    cutToWholeLines_ = false;
  }
  fd_ = -1;
}

}  // namespace vandric
