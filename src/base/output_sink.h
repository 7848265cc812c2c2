#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vandric {

// A file descriptor behind a large buffer. Writing a line per system call
// costs more than finding the atom, so bytes collect here and go out when the
// buffer fills or the owner flushes. The first failure is kept, with the
// system's reason, so that it can be reported instead of ignored.
//
// A failed write (a full disk) may have put part of a line on disk. A file
// the sink created is then cut back to the end of the last whole line that
// reached it, so that it holds exactly the first lines of the output, as after
// an interrupt; a descriptor the sink was handed (standard output) is left as
// it is, since what went out there has been seen or belongs to the caller.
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
  // Ends the output of a run that failed for another reason (memory that
  // ran out): what is buffered goes out up to its last whole line, and a
  // file the sink created is cut back to the end of its last whole line, as
  // after a failed write, then closed. The destructor does this for a file
  // still open, which only an error leaves so.
  void closeAtWholeLines();

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  bool isOpen() const { return fd_ >= 0; }
  bool wasOpened() const { return opened_; }

  // The whole lines that write(2) accepted, and the bytes up to the end of
  // the last of them.
  std::uint64_t wholeLines() const { return wholeLines_; }
  std::uint64_t wholeLineBytes() const { return wholeLineBytes_; }
  // True once a failed write has cut the file back to wholeLineBytes(): it
  // then holds exactly the first wholeLines() lines written to the sink.
  bool cutToWholeLines() const { return cutToWholeLines_; }

  static constexpr std::size_t capacity = std::size_t{1} << 20;

 private:
  void writeAll(const char* data, std::size_t size);
  void noteWritten(const char* data, std::size_t size);
  void cutBackToWholeLines();

  int fd_ = -1;
  bool ownsFd_ = false;
  bool opened_ = false;
  bool cutToWholeLines_ = false;
  std::uint64_t bytesWritten_ = 0;
  std::uint64_t wholeLineBytes_ = 0;
  std::uint64_t wholeLines_ = 0;
  std::string name_;
  std::string buffer_;
  std::string error_;
};

}  // namespace vandric
