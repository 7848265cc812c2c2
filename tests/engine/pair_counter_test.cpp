// The pair table confirms a hit by the exact key, so its counts must not
// depend on the hash at all. With hashes that send every key to one slot, to
// the table's last slot (so every probe wraps round), or to one of two slots
// by parity (so two clusters run into each other), a probe that stopped at a
// slot holding another key would merge two counts or split one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "classes/class_states.h"

namespace vandric {
namespace {

struct FirstSlot {
  std::size_t operator()(std::uint64_t) const { return 0; }
};
struct LastSlot {
  std::size_t operator()(std::uint64_t) const { return ~std::size_t{0}; }
};
struct TwoSlots {
  std::size_t operator()(std::uint64_t key) const { return (key & 1) != 0 ? ~std::size_t{0} : 7; }
};

// Keys of both small and large values: the pairs of state ids the search
// forms, 0 and the largest key that is not the empty mark among them.
std::vector<std::uint64_t> testKeys() {
  std::vector<std::uint64_t> keys = {0,
                                     1,
                                     0xffffffffULL,
                                     std::uint64_t{1} << 32,
                                     std::uint64_t{1} << 63,
                                     0x7fffffff7fffffffULL,
                                     ~std::uint64_t{0} - 1};
  for (std::uint64_t order = 0; order < 40; ++order)
    for (std::uint64_t runs = 0; runs < 40; ++runs) keys.push_back(order << 32 | runs);
  std::mt19937_64 random(7);
  while (keys.size() < 2000) {
    const std::uint64_t key = random();
    if (key != ~std::uint64_t{0}) keys.push_back(key);
  }
  return keys;
}

template <typename Hash>
void expectExactTotals() {
  const std::vector<std::uint64_t> keys = testKeys();
  PairCounter<Hash> counter;
  std::map<std::uint64_t, std::int64_t> expected;
  std::mt19937 random(11);
  auto add = [&](std::uint64_t key, std::int64_t n) {
    counter.add(key, n);
    expected[key] += n;
  };
  // Every key at least once, in a shuffled order, so that the growths
  // reinsert keys that collided before; then a few keys (0 among them) many
  // times, interleaved with the others.
  std::vector<std::uint64_t> order = keys;
  std::shuffle(order.begin(), order.end(), random);
  for (std::uint64_t key : order) add(key, 1);
  std::uniform_int_distribution<std::size_t> anyKey(0, keys.size() - 1);
  for (int i = 0; i < 6000; ++i) {
    const std::uint64_t key = i % 3 == 0 ? keys[i % 21] : keys[anyKey(random)];
    add(key, 1 + i % 4);
  }
  EXPECT_EQ(counter.size(), expected.size());
  std::map<std::uint64_t, std::int64_t> seen;
  int repeated = 0;
  counter.forEach([&](std::uint64_t key, std::int64_t count) {
    if (!seen.emplace(key, count).second) ++repeated;
  });
  EXPECT_EQ(repeated, 0) << "keys yielded more than once";
  EXPECT_TRUE(seen == expected) << seen.size() << " keys yielded, " << expected.size() << " added";
}

TEST(PairCounter, CountsDoNotDependOnCollisions) {
  {
    SCOPED_TRACE("every key in the first slot");
    expectExactTotals<FirstSlot>();
  }
  {
    SCOPED_TRACE("every key in the last slot");
    expectExactTotals<LastSlot>();
  }
  {
    SCOPED_TRACE("two slots by parity");
    expectExactTotals<TwoSlots>();
  }
  {
    SCOPED_TRACE("the search's own hash");
    expectExactTotals<PairMix>();
  }
}

}  // namespace
}  // namespace vandric
