// Class tallies keep their keys back to back; their order must be the
// lexicographic order of the keys (a proper prefix first) whatever the keys'
// lengths, or merging the tallies of several threads, of a checkpoint and of
// a resumed run would count one class twice. The reference is an ordered map
// of vectors, whose order is that one.
#include "classes/class_tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "classes/class_count_merge.h"
#include "classes/class_states.h"

namespace vandric {
namespace {

using Key = std::vector<std::int32_t>;
using Listed = std::vector<std::pair<Key, std::int64_t>>;
using Reference = std::map<Key, std::int64_t>;

Listed listed(const ClassTally& tally) {
  Listed out;
  for (const auto& [key, count] : tally) out.emplace_back(Key(key.begin(), key.end()), count);
  return out;
}

Listed listed(const Reference& reference) {
  return Listed(reference.begin(), reference.end());
}

ClassTally tallyOf(const Listed& classes) {
  ClassTally tally;
  for (const auto& [key, count] : classes) tally.append(key, count);
  return tally;
}

Listed randomClasses(std::uint32_t seed, std::size_t n) {
  // A small alphabet and short keys, so that keys repeat and many are
  // prefixes of others.
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int32_t> value(-1, 2);
  std::uniform_int_distribution<std::size_t> length(0, 4);
  Listed classes;
  for (std::size_t i = 0; i < n; ++i) {
    Key key(length(random));
    for (std::int32_t& v : key) v = value(random);
    classes.emplace_back(std::move(key), static_cast<std::int64_t>(i % 7) - 2);
  }
  return classes;
}

// Counts one atom, sorted terms of Z_6, as a search thread does: along its
// states, or from its terms where they are past the cap. Noted pairs are
// counted at once, at the weight of the time, as a thread counts them
// before it takes another orbit.
void countAtom(ClassStates& s, const std::vector<std::int32_t>& terms,
               const std::vector<std::int32_t>& places) {
  ClassState state;
  for (std::size_t i = 0; i < terms.size(); ++i)
    state = s.next(state, terms[i], i > 0 && terms[i] == terms[i - 1]);
  const std::size_t n = terms.size();
  if (!s.count(state)) s.countTerms(terms.data(), n - 2, terms[n - 2], terms[n - 1], places.data());
  s.countNoted();
}

// The class key of an atom's sorted terms: its terms per order place, then
// its ascending multiplicities, each where that kind is on.
Key keyOfTerms(const std::vector<std::int32_t>& terms, const std::vector<std::int32_t>& places,
               std::size_t orderPlaces, bool orders, bool multiplicities) {
  Key key;
  if (orders) {
    key.assign(orderPlaces, 0);
    for (std::int32_t x : terms) ++key[static_cast<std::size_t>(places[x])];
  }
  if (multiplicities) {
    Key runs;
    for (std::size_t i = 0; i < terms.size(); ++i)
      if (i == 0 || terms[i] != terms[i - 1])
        runs.push_back(1);
      else
        ++runs.back();
    std::sort(runs.begin(), runs.end());
    key.insert(key.end(), runs.begin(), runs.end());
  }
  return key;
}

TEST(ClassTally, SortsSumsAndMergesInKeyOrder) {
  constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t least = std::numeric_limits<std::int32_t>::min();
  const std::vector<Listed> cases = {
      {},
      {{{}, 3}},
      {{{1, 2}, 1}, {{1}, 2}, {{1, 2, 3}, 3}, {{1, -1}, 4}, {{1}, 5}, {{0}, 6}, {{}, 7}},
      {{{most}, 1}, {{least}, 2}, {{least, most}, 3}, {{0, least}, 4}, {{most, 0}, 5}},
      // In order already, with repeats next to each other.
      {{{1}, 1}, {{1}, 2}, {{1, 1}, 1}, {{2}, std::int64_t{1} << 40}, {{2}, 1}},
      randomClasses(1, 300),
      randomClasses(2, 1000),
  };
  for (const Listed& classes : cases) {
    SCOPED_TRACE(::testing::Message() << classes.size() << " classes");
    Reference reference;
    for (const auto& [key, count] : classes) reference[key] += count;

    ClassTally sorted = tallyOf(classes);
    sorted.sortAndSum();
    EXPECT_EQ(listed(sorted), listed(reference));
    EXPECT_TRUE(sorted.strictlyAscending());

    // Each half summed on its own, then merged.
    const auto half = static_cast<std::ptrdiff_t>(classes.size() / 2);
    ClassTally first = tallyOf(Listed(classes.begin(), classes.begin() + half));
    ClassTally second = tallyOf(Listed(classes.begin() + half, classes.end()));
    first.sortAndSum();
    second.sortAndSum();
    EXPECT_EQ(listed(ClassTally::merged(first, second)), listed(reference));
    EXPECT_EQ(listed(ClassTally::merged(second, first)), listed(reference));
    // In room of exactly its size, worked out before: the halves share keys.
    std::size_t values = 0;
    for (const auto& entry : reference) values += entry.first.size();
    const std::size_t exact = ClassTally::bytesFor(reference.size(), values);
    EXPECT_EQ(ClassTally::mergedBytes(first, second), exact);
    EXPECT_EQ(ClassTally::merged(first, second).bytes(), exact);

    // Added in key order, equal keys meet their neighbour.
    Listed inOrder = classes;
    std::stable_sort(inOrder.begin(), inOrder.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    ClassTally added;
    for (const auto& [key, count] : inOrder) added.add(key, count);
    EXPECT_EQ(listed(added), listed(reference));
  }
}

// Many tallies merged at once, cut into stretches at keys of the largest:
// the cuts fall among keys of every length, keys that are prefixes of the
// cut and keys found in some tallies only, and the tallies may be empty or
// lie wholly within one stretch.
TEST(ClassTally, ManyTalliesMergeInStretchesAsInPairs) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> value(0, 40);
  std::uniform_int_distribution<std::size_t> length(0, 5);
  std::vector<ClassTally> tallies;
  Reference reference;
  for (const std::size_t n : {0, 1, 60000, 150000, 5000, 90000}) {
    Listed classes;
    for (std::size_t i = 0; i < n; ++i) {
      Key key(length(random));
      for (std::int32_t& v : key) v = value(random);
      classes.emplace_back(std::move(key), static_cast<std::int64_t>(i % 5) + 1);
    }
    for (const auto& [key, count] : classes) reference[key] += count;
    tallies.push_back(tallyOf(classes));
    tallies.back().sortAndSum();
  }
  ClassTally pairwise;
  for (const ClassTally& t : tallies) pairwise = ClassTally::merged(pairwise, t);
  ASSERT_EQ(listed(pairwise), listed(reference));
  for (const std::size_t threads : {1, 3, 8, 64}) {
    const ClassTally all = ClassTally::merged(tallies, threads);
    EXPECT_EQ(all, pairwise) << threads << " threads";
  }
  EXPECT_TRUE(ClassTally::merged(std::vector<ClassTally>(3), 4).empty());
}

struct OneHash {
  std::uint32_t operator()(ClassKeyView) const { return 5; }
};
struct ParityHash {
  std::uint32_t operator()(ClassKeyView key) const { return key.size() % 2 == 0 ? 0 : ~0U; }
};

// A set that confirmed a key by its hash alone would give two keys one
// number when they collide.
template <typename Hash>
void expectExactNumbers() {
  ClassKeySet<Hash> set;
  std::map<Key, std::uint32_t> numbers;
  const Listed keys = randomClasses(3, 2000);
  for (const auto& [key, count] : keys) {
    const auto [number, fresh] = set.insert(key);
    const auto [known, added] = numbers.emplace(key, number);
    EXPECT_EQ(fresh, added);
    EXPECT_EQ(number, known->second);
  }
  ASSERT_EQ(set.size(), numbers.size());
  for (const auto& [key, number] : numbers) {
    EXPECT_EQ(set.find(key), number);
    const ClassKeyView stored = set[number];
    EXPECT_EQ(Key(stored.begin(), stored.end()), key);
  }
  // A kept key is numbered but never found; an unknown key is not found.
  const Key kept = {7, 7};
  const std::uint32_t keptNumber = set.keep(kept);
  EXPECT_EQ(keptNumber, numbers.size());
  EXPECT_EQ(set.find(kept), ClassKeySet<Hash>::absent);
  EXPECT_EQ(set.find(Key{3}), ClassKeySet<Hash>::absent);
  EXPECT_EQ(set.insert(kept).first, keptNumber + 1);
}

TEST(ClassKeySet, NumbersDoNotDependOnCollisions) {
  {
    SCOPED_TRACE("one hash for every key");
    expectExactNumbers<OneHash>();
  }
  {
    SCOPED_TRACE("two hashes by parity of length");
    expectExactNumbers<ParityHash>();
  }
  {
    SCOPED_TRACE("the search's own hash");
    expectExactNumbers<ClassKeyHash>();
  }
}

// Several threads' class states, read out and summed, against the keys of
// the atoms they counted. The elements are those of Z_6, by order place.
// Small caps send atoms past the tables, to be counted by key, some of them
// in classes the tables count too; with layers and multiplicity classes
// alone, a class's layer decides against the next multiplicity of a longer
// class of one prefix.
TEST(ClassTally, SummedThreadsHoldTheClassesOfTheirAtoms) {
  const std::vector<std::int32_t> divisors = {1, 2, 3, 6};
  const std::vector<std::int32_t> places = {0, 3, 2, 1, 2, 3};
  const std::vector<std::int32_t> none(places.size(), 0);
  const struct {
    bool orders;
    bool multiplicities;
    std::size_t layers;
    std::size_t cap;
  } cases[] = {
      {true, true, 1, 1u << 20},  {true, true, 6, 1u << 20},  {true, false, 4, 1u << 20},
      {false, true, 1, 1u << 20}, {false, true, 7, 1u << 20}, {true, true, 5, 4},
      {false, true, 7, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "orders " << c.orders << ", multiplicities " << c.multiplicities << ", layers "
                 << c.layers << ", cap " << c.cap);
    const std::vector<std::int32_t>& input = c.orders ? places : none;
    std::vector<ClassStates> threads;
    for (int t = 0; t < 3; ++t)
      threads.emplace_back(divisors, input, c.orders, c.multiplicities, c.cap);
    for (ClassStates& s : threads) s.setLayers(c.layers);

    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> element(1, 5);
    std::uniform_int_distribution<std::size_t> length(2, 11);
    Reference reference;
    for (int atom = 0; atom < 600; ++atom) {
      std::vector<std::int32_t> terms(length(random));
      for (std::int32_t& x : terms) x = element(random);
      std::sort(terms.begin(), terms.end());
      ClassStates& s = threads[static_cast<std::size_t>(atom) % threads.size()];
      const auto layer = static_cast<std::uint32_t>(c.layers > 1 ? 1 + atom % (c.layers - 1) : 0);
      const std::int64_t weight = 1 + atom % 4;
      s.setLayer(layer);
      s.setWeight(weight);
      countAtom(s, terms, places);
      Key key = keyOfTerms(terms, places, divisors.size(), c.orders, c.multiplicities);
      if (c.layers > 1) key.push_back(static_cast<std::int32_t>(layer));
      reference[key] += weight;
    }
    std::uint64_t beyond = 0;
    for (const ClassStates& s : threads) beyond += s.overflowAtoms();
    if (c.cap < 10) {
      EXPECT_GT(beyond, 0u) << "no atom went past the cap";
    }
    // On one thread and spread over threads, as a run with many classes is.
    for (const std::size_t spreadFrom : {std::size_t{0}, spreadClassesFrom}) {
      const ClassTally summed =
          sumTallies({&threads[0], nullptr, &threads[1], &threads[2]}, spreadFrom);
      EXPECT_EQ(listed(summed), listed(reference)) << "spread from " << spreadFrom;
    }
  }
}

// The machines charge each state they add to the run's class counts: a
// state that finds no room there is past the cap, and its atoms are counted
// by their keys, with the same sums; with room, every state is added and no
// atom goes past. The elements are those of Z_6, by order place.
TEST(ClassStates, AStateThatFindsNoRoomIsPastTheCap) {
  const std::vector<std::int32_t> divisors = {1, 2, 3, 6};
  const std::vector<std::int32_t> places = {0, 3, 2, 1, 2, 3};
  const struct {
    std::size_t room;
    bool refused;
  } cases[] = {
      // Room for the read-out of these few atoms, not for the mebibyte
      // of states that each machine charges at a time.
      {std::size_t{64} << 10, true},
      {std::size_t{4} << 20, false},
      {~std::size_t{0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    auto moves = std::make_shared<ClassMoves>(divisors, places, true, true, 1u << 20);
    moves->counts().setRoom(c.room);
    ClassStates s(moves);
    std::mt19937 random(5);
    std::uniform_int_distribution<std::int32_t> element(1, 5);
    std::uniform_int_distribution<std::size_t> length(2, 9);
    Reference reference;
    for (int atom = 0; atom < 300; ++atom) {
      std::vector<std::int32_t> terms(length(random));
      for (std::int32_t& x : terms) x = element(random);
      std::sort(terms.begin(), terms.end());
      countAtom(s, terms, places);
      ++reference[keyOfTerms(terms, places, divisors.size(), true, true)];
    }
    const ClassMoves& shared = s.shared();
    EXPECT_EQ(shared.orderMachine().refusedStates(), c.refused);
    EXPECT_EQ(shared.runMachine().refusedStates(), c.refused);
    if (c.refused) {
      // The root and the state past the cap, made with the machine.
      EXPECT_EQ(s.orderStates(), 2u);
      EXPECT_EQ(s.overflowAtoms(), 300u);
    } else {
      EXPECT_GT(s.orderStates(), 2u);
      EXPECT_EQ(s.overflowAtoms(), 0u);
    }
    EXPECT_EQ(listed(sumTallies({&s})), listed(reference));
  }
}

// Threads that share one pair of class machines count at once, as a run's
// search threads do: each adds states and works out moves while the others
// read them, and with a small bound on its own table adds its counts to the
// run's. Read out as a run reads them (every thread's own table to the
// run's, then the run's in parts back to the threads), the sum holds the
// classes of every atom. The elements are those of Z_6, by order place.
TEST(ClassTally, ThreadsSharingTheirMachinesCountAtOnce) {
  const std::vector<std::int32_t> divisors = {1, 2, 3, 6};
  const std::vector<std::int32_t> places = {0, 3, 2, 1, 2, 3};
  const std::vector<std::int32_t> none(places.size(), 0);
  const struct {
    bool orders;
    bool multiplicities;
    std::size_t layers;
    std::size_t cap;
    std::size_t bound;
  } cases[] = {
      {true, true, 1, 1u << 20, 1},
      {true, true, 6, 1u << 20, 7},
      {true, false, 4, 1u << 20, 3},
      {false, true, 7, 1u << 20, 1},
      {true, true, 5, 4, 2},
      {false, true, 7, 3, 5},
      {true, true, 1, 1u << 20, 1u << 20},
  };
  constexpr std::size_t threadCount = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "orders " << c.orders << ", multiplicities " << c.multiplicities << ", layers "
                 << c.layers << ", cap " << c.cap << ", bound " << c.bound);
    const std::vector<std::int32_t>& input = c.orders ? places : none;
    auto moves = std::make_shared<ClassMoves>(divisors, input, c.orders, c.multiplicities, c.cap);
    std::vector<std::unique_ptr<ClassStates>> states;
    for (std::size_t t = 0; t < threadCount; ++t) {
      states.push_back(std::make_unique<ClassStates>(moves));
      states.back()->setLayers(c.layers);
      states.back()->setOwnBound(c.bound);
    }
    struct Atom {
      std::vector<std::int32_t> terms;
      std::uint32_t layer;
      std::int64_t weight;
    };
    std::vector<std::vector<Atom>> atoms(threadCount);
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> element(1, 5);
    std::uniform_int_distribution<std::size_t> length(2, 11);
    Reference reference;
    for (int a = 0; a < 2000; ++a) {
      Atom atom;
      atom.terms.resize(length(random));
      for (std::int32_t& x : atom.terms) x = element(random);
      std::sort(atom.terms.begin(), atom.terms.end());
      atom.layer = static_cast<std::uint32_t>(c.layers > 1 ? 1 + a % (c.layers - 1) : 0);
      atom.weight = 1 + a % 3;
      Key key = keyOfTerms(atom.terms, places, divisors.size(), c.orders, c.multiplicities);
      if (c.layers > 1) key.push_back(static_cast<std::int32_t>(atom.layer));
      reference[key] += atom.weight;
      atoms[static_cast<std::size_t>(a) % threadCount].push_back(std::move(atom));
    }
    auto countAll = [&](ClassStates& s, const std::vector<Atom>& mine) {
      for (const Atom& atom : mine) {
        s.setLayer(atom.layer);
        s.setWeight(atom.weight);
        countAtom(s, atom.terms, places);
      }
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < threadCount; ++t)
      threads.emplace_back([&, t] { countAll(*states[t], atoms[t]); });
    for (std::thread& t : threads) t.join();
    std::uint64_t shares = 0;
    for (const auto& s : states) {
      shares += s->shares();
      // One machine for all.
      EXPECT_EQ(s->orderStates(), states[0]->orderStates());
      s->share();
    }
    // Past a tiny cap the atoms are counted by key, not in the table.
    if (c.bound < 8 && c.cap > 100) {
      EXPECT_GT(shares, 0u);
    }
    std::vector<const ClassStates*> read;
    for (std::size_t t = 0; t < threadCount; ++t) {
      states[t]->takeShared(t, threadCount);
      read.push_back(states[t].get());
    }
    EXPECT_EQ(states[0]->sharedKeys(), 0u);
    const ClassTally summed = sumTallies(read, 0);
    EXPECT_EQ(listed(summed), listed(reference));
    // The read-out takes the shared machine's numbers for the states; the
    // same atoms counted on machines of their own, whose numbers are made
    // afresh, give the same tally, key for key and value for value.
    std::vector<std::unique_ptr<ClassStates>> own;
    std::vector<const ClassStates*> ownRead;
    for (std::size_t t = 0; t < threadCount; ++t) {
      own.push_back(
          std::make_unique<ClassStates>(divisors, input, c.orders, c.multiplicities, c.cap));
      own.back()->setLayers(c.layers);
      countAll(*own.back(), atoms[t]);
      ownRead.push_back(own.back().get());
    }
    EXPECT_NE(&own[0]->shared(), &own[1]->shared());
    const ClassTally afresh = sumTallies(ownRead, 0);
    ASSERT_EQ(afresh.size(), summed.size());
    for (std::size_t i = 0; i < summed.size(); ++i) {
      EXPECT_TRUE(std::ranges::equal(afresh.key(i), summed.key(i))) << i;
      EXPECT_EQ(afresh.count(i), summed.count(i)) << i;
    }
  }
}

}  // namespace
}  // namespace vandric
