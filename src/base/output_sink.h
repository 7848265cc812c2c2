#pragma once

#include <string>
#include <string_view>

namespace vandric {

// A file descriptor behind a large buffer. Writing a line per system call
// costs more than finding the atom, so bytes collect here and go out when the
// buffer fills or the owner flushes. The first failure is kept, with the
// system's reason, so that it can be reported instead of ignored.
class OutputSink {
 public:
  OutputSink() = default;
  OutputSink(int fd, std::string name, bool ownsFd);
  ~OutputSink();
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // Creates or truncates a file for writing; on failure the sink is failed.
  static bool openFile(OutputSink& sink, const std::string& path);

  void write(std::string_view bytes) {
    if (bytes.size() > capacity - buffer_.size()) {
      writeLarge(bytes);
      return;
    }
    buffer_.append(bytes);
  }
  // Writes a whole buffer at once, bypassing the copy when possible.
  void writeLarge(std::string_view bytes);
  void flush();
  // Flushes and closes; a failure to close counts as a failure to write.
  void close();

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  bool isOpen() const { return fd_ >= 0; }
  bool wasOpened() const { return opened_; }

  static constexpr std::size_t capacity = std::size_t{1} << 20;

 private:
  void writeAll(const char* data, std::size_t size);

  int fd_ = -1;
  bool ownsFd_ = false;
  bool opened_ = false;
  std::string name_;
  std::string buffer_;
  std::string error_;
};

}  // namespace vandric
