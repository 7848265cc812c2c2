// The leader's merge of the ranks' streams of lines: whatever order the
// chunks come in, the writer gets them in the order of the search, and what
// waits stays within the budget.

#include "output/stream_merge.h"

#include <gtest/gtest.h>

#include "output/ordered_output.h"

#include <string>
#include <vector>

namespace vandric {
namespace {

std::string taken(StreamMerge& merge) {
  std::vector<std::string> chunks;
  merge.take(chunks);
  std::string all;
  for (const std::string& c : chunks) all += c;
  return all;
}

// Root stream 1 of rank 0 is cut by a task (2) it gives rank 1, and goes on
// as 3; rank 1 gives part of 2 (as 5) to rank 2 and goes on as 4. The order
// is 1 2 5 4 3, and every chunk is written as soon as all before it are.
TEST(StreamMergeTest, ChunksAreWrittenInTheOrderOfTheStreams) {
  StreamMerge merge(std::size_t{1} << 20, 3, 1);
  merge.cut(0, 1, 2, 3);
  merge.heldBy(2, 1);
  merge.cut(1, 2, 5, 4);
  merge.heldBy(5, 2);
  const struct {
    int from;
    std::uint64_t stream;
    const char* lines;  // null: the stream's end
    const char* written;
  } steps[] = {
      {2, 5, "e\n", ""},    {0, 3, "g\n", ""},   {1, 4, "f\n", ""},
      {0, 1, "a\n", "a\n"}, {1, 2, "b\n", ""},   {2, 5, nullptr, ""},
      {0, 1, "c\n", "c\n"}, {0, 3, nullptr, ""}, {0, 1, nullptr, "b\n"},
      {1, 2, "d\n", "d\n"}, {1, 4, nullptr, ""}, {1, 2, nullptr, "e\nf\ng\n"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.stream);
    EXPECT_FALSE(merge.complete());
    if (s.lines != nullptr)
      merge.lines(s.from, s.stream, false, s.lines);
    else
      merge.end(s.stream);
    EXPECT_EQ(taken(merge), s.written);
  }
  EXPECT_TRUE(merge.complete());
  EXPECT_EQ(merge.waiting(), 0u);
}

// Lines ahead of their turn are paid for with credit, topped up only while
// they and the credit granted fit the budget; the holder of the stream
// written now is told so, and its lines need no credit.
TEST(StreamMergeTest, CreditKeepsWhatWaitsWithinTheBudget) {
  const std::size_t budget = 800;
  const std::int64_t quantum = StreamMerge::creditQuantum(budget, 2);
  ASSERT_EQ(quantum, 100);
  StreamMerge merge(budget, 2, 1);
  merge.cut(0, 1, 2, 3);
  merge.heldBy(2, 1);
  std::vector<StreamMerge::Notice> notices;
  merge.notices(notices);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].isHead);
  EXPECT_EQ(notices[0].rank, 0);
  EXPECT_EQ(notices[0].head, 1u);

  // Rank 1 spends its credit on stream 2, which waits for stream 1, and gets
  // more until the budget is used up.
  std::int64_t granted = quantum;
  std::size_t sent = 0;
  for (int chunk = 0; chunk < 20 && granted >= 60; ++chunk) {
    merge.lines(1, 2, true, std::string(60, 'x'));
    granted -= 60;
    sent += 60;
    notices.clear();
    merge.notices(notices);
    for (const auto& n : notices)
      if (!n.isHead && n.rank == 1) granted += n.bytes;
    EXPECT_LE(
        static_cast<std::int64_t>(merge.waiting()) + std::max<std::int64_t>(granted, 0) + quantum,
        static_cast<std::int64_t>(budget));
  }
  EXPECT_LT(granted, 60) << "credit without end";
  EXPECT_EQ(merge.waiting(), sent);
  EXPECT_GT(sent, budget / 2);

  // Once stream 1 has ended, stream 2 is written, its holder is told, and
  // credit flows again.
  merge.end(1);
  EXPECT_EQ(taken(merge).size(), sent);
  EXPECT_EQ(merge.waiting(), 0u);
  notices.clear();
  merge.notices(notices);
  bool told = false;
  bool credit = false;
  for (const auto& n : notices) {
    told = told || (n.isHead && n.rank == 1 && n.head == 2);
    credit = credit || (!n.isHead && n.rank == 1 && n.bytes > 0);
  }
  EXPECT_TRUE(told);
  EXPECT_TRUE(credit);
  merge.lines(1, 2, false, "y\n");
  EXPECT_EQ(taken(merge), "y\n");
}

// Chunks from other ranks that wait are charged at the room their buffers
// take, as this rank's own waiting output is: a nearly full buffer at its
// capacity, a nearly empty one (a short chunk received into a spare) as a
// copy of its size, its buffer kept as a spare for the next chunk.
TEST(StreamMergeTest, WaitingChunksAreChargedAtTheirBuffersRoom) {
  StreamMerge merge(std::size_t{64} << 20, 2, 1);
  merge.cut(0, 1, 2, 3);
  merge.heldBy(2, 1);
  const struct {
    std::size_t room;
    std::size_t size;
    std::size_t charged;  // at least
    bool spared;          // the buffer comes back as a spare
  } cases[] = {
      {outputChunkRoom, outputChunkTarget, outputChunkRoom, false},
      {outputChunkRoom, 10, 10, true},
      {200, 100, 200, false},
  };
  std::size_t waiting = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes in " << c.room);
    std::string chunk;
    chunk.reserve(c.room);
    const std::size_t room = chunk.capacity();
    chunk.assign(c.size, 'x');
    merge.lines(1, 2, true, std::move(chunk));
    const std::size_t charged = merge.waiting() - waiting;
    waiting = merge.waiting();
    EXPECT_GE(charged, c.charged);
    EXPECT_LE(charged, c.spared ? c.size + outputLineSlack : room);
    const std::string spare = merge.spare();
    EXPECT_EQ(spare.capacity() >= outputChunkRoom, c.spared);
    EXPECT_TRUE(spare.empty());
  }
  merge.end(1);
  EXPECT_EQ(taken(merge).size(), outputChunkTarget + 110);
  EXPECT_EQ(merge.waiting(), 0u);
}

}  // namespace
}  // namespace vandric
