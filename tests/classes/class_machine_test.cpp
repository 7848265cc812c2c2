// A class machine as a run's search threads fill it: many threads meet new
// states at once, each added under the lock of its content, while the
// lookup of contents grows under all of them. Every content is made once,
// every move leads to the state of the stepped content, and the states are
// the ones one thread makes on the same walks.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "classes/class_states.h"

namespace vandric {
namespace {

using Content = std::vector<std::int32_t>;

// Counts of terms per input, as the order classes count terms per order
// place.
void addTerm(Content& counts, std::int32_t input) {
  ++counts[static_cast<std::size_t>(input)];
}

constexpr std::size_t inputs = 4;
// Walks of up to 30 terms, among C(34, 4) = 46,376 contents: those met
// take the lookup from its first 1,024 slots past 16,384, which it fills
// to three quarters.
constexpr int depth = 30;
constexpr int walksPerThread = 5000;

// Thread t's walks from the root: the same for any number of threads that
// share them out.
void walk(ClassMachine& machine, int walker) {
  std::mt19937 random(static_cast<std::uint32_t>(walker));
  std::uniform_int_distribution<std::int32_t> input(0, inputs - 1);
  std::uniform_int_distribution<int> length(1, depth);
  for (int w = 0; w < walksPerThread; ++w) {
    std::int32_t row = ClassMachine::root;
    for (int n = length(random); n > 0; --n) row = machine.next(row, input(random));
  }
}

// The contents of the states made, the state past the cap left out; each
// must be there once.
std::set<Content> contentsOf(const ClassMachine& machine) {
  std::set<Content> contents;
  for (std::size_t state = 0; state < machine.size(); ++state) {
    if (state == 1) continue;
    const ClassKeyView c = machine.stateContent(state);
    EXPECT_TRUE(contents.emplace(c.begin(), c.end()).second) << "state " << state << " twice";
  }
  return contents;
}

TEST(ClassMachine, ThreadsSharingItMakeEachNewStateOnce) {
  constexpr int walkers = 8;
  // One thread on all the walks, the reference.
  ClassMachine alone(Content(inputs, 0), inputs, addTerm, std::size_t{1} << 20);
  for (int t = 0; t < walkers; ++t) walk(alone, t);
  const std::set<Content> reference = contentsOf(alone);
  ASSERT_GT(reference.size(), 16384u * 3 / 4);

  const struct { std::size_t cap; } cases[] = {{std::size_t{1} << 20}, {5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    ClassMachine shared(Content(inputs, 0), inputs, addTerm, c.cap);
    std::vector<std::thread> threads;
    for (int t = 0; t < walkers; ++t) threads.emplace_back([&, t] { walk(shared, t); });
    for (std::thread& t : threads) t.join();

    const std::set<Content> made = contentsOf(shared);
    if (c.cap >= reference.size()) {
      EXPECT_TRUE(made == reference) << made.size() << " states against " << reference.size();
    } else {
      // The root, the cap's states and the state past the cap.
      EXPECT_EQ(shared.size(), c.cap + 1);
      for (const Content& content : made) EXPECT_EQ(reference.count(content), 1u);
    }
    // Each move worked out leads to the state of the stepped content, or
    // past the cap, which leads only back to itself.
    const std::int32_t* moves = shared.table();
    for (std::size_t state = 0; state < shared.size(); ++state)
      for (std::size_t input = 0; input < inputs; ++input) {
        const std::int32_t next = moves[state * inputs + input];
        if (next < 0) continue;
        if (state == 1) {
          EXPECT_EQ(next, shared.overflow());
          continue;
        }
        if (next == shared.overflow()) continue;
        const ClassKeyView from = shared.stateContent(state);
        Content stepped(from.begin(), from.end());
        addTerm(stepped, static_cast<std::int32_t>(input));
        const ClassKeyView to = shared.contentView(next);
        EXPECT_EQ(Content(to.begin(), to.end()), stepped) << "state " << state << ", " << input;
      }
  }
}

}  // namespace
}  // namespace vandric
