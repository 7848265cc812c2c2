// The head segment's thread under limitHead: it waits while more than the
// cap of its own output waits for the writer, and only then; without the
// limit it never waits.

#include "output/ordered_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vandric {
namespace {

TEST(OrderedOutputTest, ALimitedHeadWaitsForTheWriterOnlyWhileItsOwnOutputIsOverTheCap) {
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "limited" : "not limited");
    OrderedOutput output(8);
    output.limitHead(limited);
    OutputSegment* head = output.root();
    OutputSegment* later = output.insertAfter(head);
    // A segment ahead nearly fills the cap: the head does not wait on that.
    std::string chunk = "ahead\n";
    output.finish(later, chunk);
    std::atomic<int> published{0};
    // Five lines of five bytes: the head's own output passes the cap with
    // the second; limited, it waits there until the writer takes.
    std::thread writer([&] {
      for (int i = 0; i < 5; ++i) {
        std::string line = "line\n";
        output.publish(head, line);
        published.fetch_add(1);
      }
      std::string last;
      output.finish(head, last);
    });
    // Unlimited, the head publishes all five without the writer; limited,
    // it publishes one and then stays in the second for as long as the
    // writer takes nothing (here a pause the test makes).
    const int expected = limited ? 1 : 5;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (published.load() < expected && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (limited) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(published.load(), expected);
    std::vector<std::string> taken;
    std::string text;
    while (output.take(taken, std::chrono::milliseconds(10)) || !taken.empty()) {
      for (const std::string& c : taken) text += c;
      output.recycle(taken);
    }
    writer.join();
    EXPECT_EQ(published.load(), 5);
    EXPECT_EQ(text, "line\nline\nline\nline\nline\nahead\n");
  }
}

}  // namespace
}  // namespace vandric
