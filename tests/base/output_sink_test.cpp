// A write that fails part-way must not leave part of a line on disk. The
// failures here are real: a child process lowers its file-size limit
// (RLIMIT_FSIZE) and ignores SIGXFSZ, so write(2) takes bytes up to the limit
// and then fails with EFBIG, the way a full disk ends a write.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/output_sink.h"
#include "support/run_binary.h"

namespace vandric {
namespace {

// Lines of varying length, about 2 MB in all: more than the sink's buffer, so
// that a failure can come in any of its writes.
const std::string& lines() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; t.size() < 2 * OutputSink::capacity; ++i)
      t += std::to_string(i) + " + " + std::string(static_cast<std::size_t>(i % 23), '1') + "\n";
    return t;
  }();
  return text;
}

// How the bytes reach the sink.
enum class Feed {
  lineByLine,  // one write() per line; the buffer goes out a mebibyte at a time
  oneBlock,    // one write() of everything, past the buffer straight to write(2)
  splitLine,   // a flush that ends inside a line, then the rest
};

struct Case {
  const char* name;
  Feed feed;
  std::size_t limit;  // the file-size limit, in bytes
  bool sinkCreatesFile;
};

struct Report {
  bool failed = false;
  bool cut = false;
  std::uint64_t wholeLines = 0;
  std::uint64_t wholeLineBytes = 0;
};

void feed(OutputSink& sink, const Case& c) {
  const std::string& text = lines();
  switch (c.feed) {
    case Feed::lineByLine:
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at) + 1;
        sink.write(std::string_view(text).substr(at, end - at));
        at = end;
      }
      break;
    case Feed::oneBlock:
      sink.write(text);
      break;
    case Feed::splitLine:
      sink.write(std::string_view(text).substr(0, c.limit));
      sink.flush();
      sink.write(std::string_view(text).substr(c.limit));
      break;
  }
  sink.close();
}

// Runs the case in a child, so that the limit and the ignored signal stay
// there; the child sends back what the sink reports.
Report runUnderLimit(const Case& c, const std::filesystem::path& file) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error(std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::strerror(errno));
  if (pid == 0) {
    ::close(channel[0]);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = c.limit;
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    Report report;
    if (c.sinkCreatesFile) {
      OutputSink sink;
      if (!OutputSink::openFile(sink, file.string())) ::_exit(3);
      feed(sink, c);
      report = {sink.failed(), sink.cutToWholeLines(), sink.wholeLines(), sink.wholeLineBytes()};
    } else {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) ::_exit(3);
      OutputSink sink(fd, "handed", false);
      feed(sink, c);
      report = {sink.failed(), sink.cutToWholeLines(), sink.wholeLines(), sink.wholeLineBytes()};
      ::close(fd);
    }
    const bool sent = ::write(channel[1], &report, sizeof report) == sizeof report;
    ::_exit(sent ? 0 : 4);
  }
  ::close(channel[1]);
  Report report;
  const bool received = ::read(channel[0], &report, sizeof report) == sizeof report;
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !received)
    throw std::runtime_error("the writing child failed, status " + std::to_string(status));
  return report;
}

// An offset inside a line (neither right after a newline nor on one), at or
// after `near`.
std::size_t insideLine(std::size_t near) {
  const std::string& text = lines();
  while (text[near - 1] == '\n' || text[near] == '\n') ++near;
  return near;
}

std::size_t afterLineEnd(std::size_t near) {
  return lines().find('\n', near) + 1;
}

TEST(OutputSinkTest, FailedWriteLeavesOnlyWholeLines) {
  const Case cases[] = {
      {"line by line, the limit inside a line of the second buffer", Feed::lineByLine,
       insideLine(OutputSink::capacity + 300001), true},
      {"one block past the buffer, the limit inside a line", Feed::oneBlock, insideLine(777777),
       true},
      {"the limit right after a line", Feed::oneBlock, afterLineEnd(1234567), true},
      {"a flush ends inside a line and the next write takes nothing", Feed::splitLine,
       insideLine(5000), true},
      {"the limit inside the first line", Feed::lineByLine, 3, true},
      // Standard output is handed to its sink: what went out there stays.
      {"a handed descriptor keeps its part of a line", Feed::lineByLine, insideLine(500001), false},
  };
  const std::string& text = lines();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::ScratchDir dir;
    const std::filesystem::path file = dir.path() / "out.txt";
    const Report report = runUnderLimit(c, file);
    const std::string got = e2e::readWholeFile(file);
    const std::size_t wholeBytes = text.rfind('\n', c.limit - 1) + 1;  // 0 when there is none

    EXPECT_TRUE(report.failed);
    EXPECT_EQ(report.wholeLineBytes, wholeBytes);
    EXPECT_EQ(report.wholeLines, static_cast<std::uint64_t>(
                                     std::count(text.begin(), text.begin() + wholeBytes, '\n')));
    // Compared as a prefix: a diff of megabytes would take gtest hours.
    const std::size_t kept = c.sinkCreatesFile ? wholeBytes : c.limit;
    EXPECT_EQ(report.cut, c.sinkCreatesFile);
    EXPECT_EQ(got.size(), kept);
    EXPECT_TRUE(text.compare(0, got.size(), got) == 0) << "the file is not the start of the text";
  }
}

// A device cannot be cut back; the sink must not claim it was.
TEST(OutputSinkTest, FileThatCannotBeCutIsNotClaimedCut) {
  OutputSink sink;
  ASSERT_TRUE(OutputSink::openFile(sink, "/dev/full"));
  sink.write("1 + 2\n3 + 4");
  sink.close();
  EXPECT_EQ(sink.error(), std::strerror(ENOSPC));
  EXPECT_FALSE(sink.cutToWholeLines());
  EXPECT_EQ(sink.wholeLines(), 0u);
}

// A run that fails for another reason (memory that ran out) ends its files
// at their last whole line, whether the part of a line is still in the
// buffer or already on disk, closed by hand or by the destructor on the way
// out of the run; standard output, handed to its sink, keeps all it was
// given.
TEST(OutputSinkTest, OutputEndedEarlyKeepsOnlyWholeLines) {
  const std::string& text = lines();
  struct EndCase {
    const char* name;
    std::size_t written;  // the bytes of the text given to the sink
    bool flushed;         // flushed first, so that the part of a line is on disk
    bool byDestructor;
    bool sinkCreatesFile;
  };
  const EndCase cases[] = {
      {"part of a line in the buffer", insideLine(5000), false, false, true},
      {"part of a line on disk", insideLine(5000), true, false, true},
      {"part of a line on disk past the buffer", insideLine(OutputSink::capacity + 300001), false,
       false, true},
      {"whole lines only", afterLineEnd(5000), true, false, true},
      {"part of a line in the buffer, left to the destructor", insideLine(5000), false, true, true},
      {"part of a line on disk, left to the destructor", insideLine(5000), true, true, true},
      {"inside the first line", 3, true, false, true},
      {"a handed descriptor", insideLine(5000), false, true, false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::ScratchDir dir;
    const std::filesystem::path file = dir.path() / "out.txt";
    const std::string_view given = std::string_view(text).substr(0, c.written);
    const int fd =
        c.sinkCreatesFile ? -1 : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    {
      std::optional<OutputSink> handed;
      OutputSink created;
      if (c.sinkCreatesFile) {
        ASSERT_TRUE(OutputSink::openFile(created, file.string()));
      } else {
        ASSERT_GE(fd, 0);
        handed.emplace(fd, "handed", false);
      }
      OutputSink& sink = c.sinkCreatesFile ? created : *handed;
      sink.write(given);
      if (c.flushed) sink.flush();
      if (!c.byDestructor) {
        sink.closeAtWholeLines();
        EXPECT_FALSE(sink.failed());
        EXPECT_FALSE(sink.isOpen());
      }
    }
    if (fd >= 0) ::close(fd);
    const std::string got = e2e::readWholeFile(file);
    const std::size_t wholeBytes = text.rfind('\n', c.written - 1) + 1;  // 0 when there is none
    EXPECT_EQ(got.size(), c.sinkCreatesFile ? wholeBytes : c.written);
    EXPECT_TRUE(text.compare(0, got.size(), got) == 0) << "the file is not the start of the text";
  }
}

}  // namespace
}  // namespace vandric
