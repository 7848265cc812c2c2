// The ordered output after a stop: what reaches the writer is one unbroken
// stretch from the start, whatever the threads hand over after the stop and
// whichever segments complete.

#include "output/ordered_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vandric {
namespace {

// Three segments in output order: the head h, then s, then t. Each case
// hands over lines before and after the stop; the writer then takes what
// it can, as its last drain does.
struct Segments {
  OrderedOutput output{std::size_t{1} << 20};
  OutputSegment* h = output.root();
  OutputSegment* s = nullptr;
  OutputSegment* t = nullptr;
  Segments() {
    t = output.insertAfter(h);
    s = output.insertAfter(h);
  }
  void publish(OutputSegment* at, const std::string& lines) {
    std::string chunk = lines;
    output.publish(at, chunk);
  }
  void finish(OutputSegment* at, const std::string& lines) {
    std::string chunk = lines;
    output.finish(at, chunk);
  }
  // What the writer takes now, added to what it took before.
  void take() {
    std::vector<std::string> out;
    output.take(out, std::chrono::milliseconds(0));
    for (const std::string& c : out) written += c;
    output.recycle(out);
  }
  std::string written;
};

TEST(OrderedOutputTest, AfterAStopTheWriterGetsOnlyTheFirstLines) {
  const struct {
    const char* name;
    std::function<void(Segments&)> steps;
    std::string written;
  } cases[] = {
      // s completes in the instant after the stop: its last lines are
      // refused, so the writer must stop at s, not go on to t's.
      {"a segment ahead completes after the stop",
       [](Segments& x) {
         x.finish(x.h, "h\n");
         x.publish(x.s, "s1\n");
         x.finish(x.t, "t\n");
         x.output.stop();
         x.finish(x.s, "s2\n");
       },
       "h\ns1\n"},
      // The head still takes lines after the stop, and completed it lets
      // the writer on to what follows.
      {"the head completes after the stop",
       [](Segments& x) {
         x.finish(x.s, "s\n");
         x.output.stop();
         x.publish(x.h, "h1\n");
         x.finish(x.h, "h2\n");
       },
       "h1\nh2\ns\n"},
      // s is refused lines while it is not the head; once it is, it takes no
      // more, or the writer would get s3 without s2.
      {"a segment refused lines becomes the head",
       [](Segments& x) {
         x.finish(x.t, "t\n");
         x.output.stop();
         x.publish(x.s, "s2\n");
         x.finish(x.h, "h\n");
         x.take();  // the head moves on to s
         x.finish(x.s, "s3\n");
       },
       "h\n"},
      {"a segment ahead with nothing left to hand over completes",
       [](Segments& x) {
         x.publish(x.s, "s\n");
         x.output.stop();
         x.finish(x.s, "");
         x.finish(x.h, "h\n");
       },
       "h\ns\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Segments x;
    c.steps(x);
    x.take();
    EXPECT_EQ(x.written, c.written);
  }
}

// What waits is charged as the buffers take it, their capacity: a chunk
// handed over full at its room, and a mostly empty buffer (the last lines of
// a short task) copied out at its size, its buffer kept by the thread for
// the next lines. A thread's next buffer has room for the line that crosses
// the target, so that line does not double it.
TEST(OrderedOutputTest, WaitingOutputIsChargedAsItsBuffersTakeIt) {
  const std::string line(99, 'x');
  const struct {
    const char* name;
    std::size_t lines;  // of 100 bytes
    bool finish;
  } cases[] = {
      {"a chunk at its target", outputChunkTarget / 100 + 1, false},
      {"the last lines of a task", 3, true},
      {"the head's lines handed over early", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrderedOutput output(std::size_t{1} << 30);
    OutputSegment* h = output.root();
    OutputSegment* s = output.insertAfter(h);
    OutputSegment* at = c.lines > 3 ? s : h;
    std::string chunk;
    chunk.reserve(outputChunkRoom);
    for (std::size_t i = 0; i < c.lines; ++i) chunk += line + "\n";
    const std::size_t size = chunk.size();
    const std::size_t capacity = chunk.capacity();
    ASSERT_EQ(capacity, outputChunkRoom);
    if (c.finish)
      output.finish(at, chunk);
    else
      output.publish(at, chunk);
    EXPECT_EQ(output.held(), size > outputChunkTarget ? capacity : size);
    EXPECT_TRUE(chunk.empty());
    EXPECT_GE(chunk.capacity(), outputChunkRoom);
  }
}

// Past the cap, a thread that hands over a chunk or finishes a segment ahead
// of its turn pauses until there is room or the writer has passed its
// segment; the head's thread only until the writer has taken what it handed
// over. The cap here is one byte, so every hand-over is past it; each
// thread is seen paused before the writer takes, so that it cannot have
// gone on without waiting, and must go on after.
TEST(OrderedOutputTest, PastTheCapThreadsPauseUntilTheWriterPassesThem) {
  const struct {
    const char* name;
    bool headPublishes;  // the head's thread hands over lines before finishing
  } cases[] = {{"segments ahead finish", false}, {"the head hands over lines too", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrderedOutput output(1);
    OutputSegment* h = output.root();
    OutputSegment* t = output.insertAfter(h);
    OutputSegment* s = output.insertAfter(h);
    std::atomic<int> done{0};
    auto finishWith = [&](OutputSegment* at, const char* lines) {
      return std::thread([&output, &done, at, lines] {
        std::string chunk = lines;
        output.finish(at, chunk);
        ++done;
      });
    };
    std::thread later = finishWith(t, "t\n");
    std::thread ahead = finishWith(s, "s\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto pausedReach = [&](int n) {
      while (output.pausedThreads() < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
      return output.pausedThreads();
    };
    EXPECT_EQ(pausedReach(2), 2);
    EXPECT_EQ(done.load(), 0);
    // The head's thread, apart from this one, which writes.
    std::thread head([&output, &done, h, &c] {
      std::string chunk = "h1\n";
      if (c.headPublishes) output.publish(h, chunk);
      chunk = "h\n";
      output.finish(h, chunk);
      ++done;
    });
    if (c.headPublishes) {
      EXPECT_EQ(pausedReach(3), 3);
    }
    std::string written;
    std::vector<std::string> taken;
    while (done.load() < 3 && std::chrono::steady_clock::now() < deadline) {
      output.take(taken, std::chrono::milliseconds(1));
      for (const std::string& b : taken) written += b;
      output.recycle(taken);
    }
    output.take(taken, std::chrono::milliseconds(0));
    for (const std::string& b : taken) written += b;
    output.recycle(taken);
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(output.pausedThreads(), 0);
    if (done.load() < 3) output.stop();
    later.join();
    ahead.join();
    head.join();
    EXPECT_EQ(written, c.headPublishes ? "h1\nh\ns\nt\n" : "h\ns\nt\n");
  }
}

}  // namespace
}  // namespace vandric
