#include "base/output_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vandric {

OutputSink::OutputSink(int fd, std::string name, bool ownsFd)
    : fd_(fd), ownsFd_(ownsFd), name_(std::move(name)) {
  buffer_.reserve(capacity);
}

OutputSink::~OutputSink() {
  if (fd_ >= 0) {
    flush();
    if (ownsFd_) ::close(fd_);
  }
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

void OutputSink::writeAll(const char* data, std::size_t size) {
  if (fd_ < 0 || failed()) return;
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      return;
    }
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

void OutputSink::close() {
  if (fd_ < 0) return;
  flush();
  if (ownsFd_ && ::close(fd_) != 0 && !failed()) error_ = std::strerror(errno);
  fd_ = -1;
}

}  // namespace vandric
