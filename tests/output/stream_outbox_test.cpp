// A rank's outbox over its ordered output: its segments go out as streams,
// cut where a task left the rank, and only as far as credit or the leader's
// turn allows.

#include "output/stream_outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/ordered_output.h"

namespace vandric {
namespace {

// What the outbox lets go, as text: "stream:lines" per chunk ("$" when paid
// for), "stream." per end.
std::string pumped(StreamOutbox& outbox) {
  std::vector<StreamOutbox::Outgoing> out;
  outbox.pump(out);
  std::string text;
  for (StreamOutbox::Outgoing& o : out) {
    text += std::to_string(o.stream) + (o.end ? "." : (o.paid ? "$" : ":") + o.bytes) + " ";
    if (!o.end) outbox.sent(o.bytes, o.bytes.capacity());
  }
  return text;
}

void publish(OrderedOutput& output, OutputSegment* s, const std::string& lines, bool finish) {
  std::string chunk = lines;
  if (finish)
    output.finish(s, chunk);
  else
    output.publish(s, chunk);
}

// The rank leads with stream 1 (ids of rank 0 of 2 ranks are even). Its
// head thread gave away two tasks, the later one first; the earlier one
// leaves the rank: stream 1 ends there, the task's stream follows, and
// what the rank writes after it goes out as a new stream.
TEST(StreamOutboxTest, ATaskThatLeavesCutsItsStream) {
  OrderedOutput output(std::size_t{1} << 20);
  StreamOutbox outbox(output, 0, 2, 1 << 20);
  const std::uint64_t root = outbox.newStream();
  OutputSegment* a = output.root();
  output.beginStream(a, root);
  outbox.headIs(root);
  OutputSegment* later = output.insertAfter(a);
  OutputSegment* earlier = output.insertAfter(a);
  publish(output, a, "a\n", false);
  EXPECT_EQ(pumped(outbox), "2:a\n ");

  const StreamOutbox::Export e = outbox.exportSegment(earlier);
  ASSERT_TRUE(e.cut);
  EXPECT_EQ(e.before, root);
  EXPECT_NE(e.stream, e.after);
  publish(output, later, "c\n", true);
  EXPECT_EQ(pumped(outbox), "");
  publish(output, a, "b\n", true);
  const std::string after = std::to_string(e.after);
  EXPECT_EQ(pumped(outbox), "2:b\n 2. " + after + "$c\n " + after + ". ");
  EXPECT_TRUE(outbox.empty());

  // A task that came from elsewhere and leaves again before it began takes
  // its own stream along and cuts nothing.
  OutputSegment* given = output.append(77);
  const StreamOutbox::Export back = outbox.exportSegment(given);
  EXPECT_FALSE(back.cut);
  EXPECT_EQ(back.stream, 77u);
  EXPECT_EQ(pumped(outbox), "");
}

// Lines of a stream the leader does not write yet go only with credit (the
// last chunk may overdraw it); the stream written now goes at once, and an
// end needs no credit.
TEST(StreamOutboxTest, LinesAheadOfTheirTurnWaitForCredit) {
  OrderedOutput output(std::size_t{1} << 20);
  StreamOutbox outbox(output, 1, 2, 3);
  // Work comes from elsewhere only.
  std::string none;
  output.finish(output.root(), none);
  OutputSegment* s = output.append(9);
  for (const char* lines : {"aa\n", "bb\n", "cc\n"}) publish(output, s, lines, false);
  EXPECT_EQ(pumped(outbox), "9$aa\n ");
  EXPECT_EQ(pumped(outbox), "");
  outbox.grant(4);
  EXPECT_EQ(pumped(outbox), "9$bb\n 9$cc\n ");
  publish(output, s, "dd\n", true);
  EXPECT_EQ(pumped(outbox), "");
  outbox.headIs(9);
  EXPECT_EQ(pumped(outbox), "9:dd\n 9. ");
}

}  // namespace
}  // namespace vandric
