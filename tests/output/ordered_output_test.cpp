// The ordered output after a stop: what reaches the writer is one unbroken
// stretch from the start, whatever the threads hand over after the stop and
// whichever segments complete.

#include "output/ordered_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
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

}  // namespace
}  // namespace vandric
