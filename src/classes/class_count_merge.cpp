#include "classes/class_count_merge.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>

#include "base/on_threads.h"

namespace vandric {

namespace {

constexpr auto unseen = ~std::uint32_t{0};

// A class by the rank of its key among all keys, with its count.
struct Ranked {
  std::uint64_t rank;
  std::int64_t count;
};

// Bytes charged to the run's class counts while it is held: what the
// read-out holds beside the counts.
class Held {
 public:
  explicit Held(SharedClassCounts& charges) : charges_(charges) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { charges_.discharge(bytes_); }
  // More bytes held; std::bad_alloc where they do not fit.
  void add(std::size_t bytes) {
    if (!charges_.tryCharge(bytes)) throw std::bad_alloc();
    bytes_ += bytes;
  }
  void release() {
    charges_.discharge(bytes_);
    bytes_ = 0;
  }

 private:
  SharedClassCounts& charges_;
  std::size_t bytes_ = 0;
};

// Numbers shared by all threads for the order states or the run classes
// they met. Where one machine serves them all, as a run's threads share
// theirs, a state means the same on every thread and the machine holds
// each content once, so distinct states have distinct keys: the states met
// are numbered in the machine's order (numberMet), with no key copied.
// States of machines of their own are numbered afresh by their keys.
struct SharedNumbers {
  explicit SharedNumbers(SharedClassCounts& charges) : held(charges) {}
  Held held;            // the sets
  bool afresh = false;  // by thread
  std::vector<std::vector<std::uint32_t>> byThread;
  std::vector<std::uint32_t> byState;  // one machine's: by its state
  std::vector<ClassKeySet<>> sets;     // the keys made afresh, held
  std::vector<ClassKeyView> keys;      // by shared number
  std::uint32_t of(std::size_t thread, std::uint32_t own) const {
    return afresh ? byThread[thread][own] : byState[own];
  }
};

// Numbers of one machine's states that some thread met, in the machine's
// order: only they are ranked.
template <typename KeyOf>
void numberMet(const std::vector<std::vector<std::uint32_t>>& met, std::size_t states,
               const KeyOf& keyOf, SharedNumbers& numbers) {
  numbers.byState.assign(states, unseen);
  for (const auto& m : met)
    for (std::uint32_t s : m) numbers.byState[s] = 0;
  for (std::uint32_t s = 0; s < states; ++s) {
    if (numbers.byState[s] == unseen) continue;
    numbers.byState[s] = static_cast<std::uint32_t>(numbers.keys.size());
    numbers.keys.push_back(keyOf(s));
  }
}

// Numbers made afresh: met[t] lists thread t's numbers of the keys it met,
// keyOf(t, k) is the key, and byThread[t][k] is set to the shared number.
// The keys are sorted into sets by the top bits of their hashes, each set
// filled on a thread of its own, as the keys are read from the threads'
// memory, scattered, and one thread would wait for most of them. What it
// holds meanwhile is charged, and the sets stay charged as long as they are
// held.
template <typename KeyOf>
void numberAfresh(const std::vector<std::vector<std::uint32_t>>& met, const KeyOf& keyOf,
                  SharedNumbers& numbers, bool spread, SharedClassCounts& charges) {
  const std::size_t n = met.size();
  std::vector<std::vector<std::uint32_t>>& ids = numbers.byThread;
  std::vector<ClassKeySet<>>& sets = numbers.sets;
  numbers.afresh = true;
  auto setOf = [n](std::uint32_t hash) {
    return static_cast<std::size_t>((std::uint64_t{hash} * n) >> 32);
  };
  // A hash and a place in a set for each key met, on every thread.
  std::size_t metCount = 0;
  for (const auto& m : met) metCount += m.size();
  Held meanwhile(charges);
  meanwhile.add(2 * metCount * sizeof(std::uint32_t));
  // By thread: the hash of each key met, and the keys met by set.
  std::vector<std::vector<std::uint32_t>> hashes(n);
  std::vector<std::vector<std::vector<std::uint32_t>>> bySet(n);
  onThreads(n, spread, [&](std::size_t t) {
    hashes[t].reserve(met[t].size());
    bySet[t].resize(n);
    for (std::size_t i = 0; i < met[t].size(); ++i) {
      hashes[t].push_back(ClassKeySet<>::hash(keyOf(t, met[t][i])));
      bySet[t][setOf(hashes[t][i])].push_back(static_cast<std::uint32_t>(i));
    }
  });
  sets.assign(n, ClassKeySet<>{});
  onThreads(n, spread, [&](std::size_t s) {
    for (std::size_t t = 0; t < n; ++t)
      for (std::uint32_t i : bySet[t][s])
        ids[t][met[t][i]] = sets[s].insert(keyOf(t, met[t][i]), hashes[t][i]).first;
  });
  for (const ClassKeySet<>& set : sets) numbers.held.add(set.bytes());
  std::vector<std::uint32_t> offsets(n + 1, 0);
  for (std::size_t s = 0; s < n; ++s)
    offsets[s + 1] = offsets[s] + static_cast<std::uint32_t>(sets[s].size());
  onThreads(n, spread, [&](std::size_t t) {
    for (std::size_t i = 0; i < met[t].size(); ++i)
      ids[t][met[t][i]] += offsets[setOf(hashes[t][i])];
  });
  numbers.keys.reserve(offsets[n]);
  for (const ClassKeySet<>& set : sets)
    for (std::size_t k = 0; k < set.size(); ++k) numbers.keys.push_back(set[k]);
}

// Numbers of keys in key order, and each number's rank.
struct KeyRanks {
  std::vector<std::uint32_t> byRank;
  std::vector<std::uint32_t> rankOf;
};
KeyRanks ranked(const std::vector<ClassKeyView>& keys, std::size_t threads) {
  KeyRanks r;
  r.byRank.resize(keys.size());
  std::iota(r.byRank.begin(), r.byRank.end(), 0U);
  sortOnThreads(
      r.byRank.begin(), r.byRank.end(),
      [&](std::uint32_t a, std::uint32_t b) { return compareClassKeys(keys[a], keys[b]) < 0; },
      threads);
  r.rankOf.resize(keys.size());
  for (std::size_t i = 0; i < r.byRank.size(); ++i)
    r.rankOf[r.byRank[i]] = static_cast<std::uint32_t>(i);
  return r;
}

}  // namespace

// The threads' tables count classes by the numbers of their machines'
// states. Each order content and run class has a number shared by all
// threads (there are far fewer of them than classes): its machine's, where
// the threads share one, or one made afresh, and the shared numbers are
// ranked in key order. A key's order part has one length in all keys, so
// keys compare by it first and then by the rest: with order classes on,
// the rest is the multiplicities and the layer, and the keys of one order
// class have multiplicities of one sum (the atom's length), so none is a
// proper prefix of another and they compare by their multiplicities, then
// by their layer. Each class is then a pair of ranks, one number. The
// classes go into one array by order rank, each thread writing its own
// places, and parts of the array of about equal size are sorted, summed and
// written out as keys on threads of their own: only the classes of the sum
// are ever written as keys, and nothing is allocated per class.
ClassTally sumTallies(const std::vector<const ClassStates*>& states, std::size_t spreadFrom,
                      const std::function<void()>& readOut) {
  std::vector<const ClassStates*> live;
  for (const ClassStates* s : states)
    if (s != nullptr) live.push_back(s);
  if (live.empty()) return {};
  const bool orders = live[0]->orders();
  const bool multiplicities = live[0]->multiplicities();
  const std::size_t layers = live[0]->layers();
  const std::size_t n = live.size();
  std::size_t most = 0;
  for (const ClassStates* s : live) most += s->countedAtMost() + s->overflowKeyCount();
  const bool spread = most >= spreadFrom;

  // By thread: the order states and run classes met, and the classes of
  // each order state. These and the numbers made afresh, each per thread
  // and state (over Z_72 with both kinds of class on 15 threads some 80 MB
  // each), are charged to the run's class counts while they are held (see
  // SharedClassCounts), as is each large block made for the ranks.
  SharedClassCounts& charges = live[0]->shared().counts();
  const bool oneMachine = std::all_of(live.begin(), live.end(), [&](const ClassStates* s) {
    return &s->shared() == &live[0]->shared();
  });
  Held byThread(charges);
  for (const ClassStates* s : live) {
    const std::size_t runs = multiplicities ? s->runClassCount() : 1;
    byThread.add((2 * s->orderStates() + 2 * runs + (oneMachine ? 0 : s->orderStates() + runs)) *
                 sizeof(std::uint32_t));
  }
  // One machine's numbers by state.
  if (oneMachine)
    byThread.add((live[0]->orderStates() + (multiplicities ? live[0]->runClassCount() : 1)) *
                 sizeof(std::uint32_t));
  std::vector<std::vector<std::uint32_t>> ordersMet(n);
  std::vector<std::vector<std::uint32_t>> runsMet(n);
  std::vector<std::vector<std::uint32_t>> classesOf(n);
  SharedNumbers orderNumbers(charges);
  SharedNumbers runNumbers(charges);
  if (!oneMachine) {
    orderNumbers.byThread.resize(n);
    runNumbers.byThread.resize(n);
  }
  onThreads(n, spread, [&](std::size_t t) {
    const ClassStates& s = *live[t];
    classesOf[t].assign(s.orderStates(), 0);
    std::vector<std::uint32_t> seenRuns;
    if (!oneMachine) orderNumbers.byThread[t].assign(s.orderStates(), unseen);
    std::vector<std::uint32_t>& runIds = oneMachine ? seenRuns : runNumbers.byThread[t];
    runIds.assign(multiplicities ? s.runClassCount() : 1, unseen);
    s.forEachCounted([&](std::uint32_t order, std::uint32_t runs, std::uint32_t, std::int64_t) {
      if (classesOf[t][order]++ == 0) ordersMet[t].push_back(order);
      if (runIds[runs] == unseen) {
        runIds[runs] = 0;
        runsMet[t].push_back(runs);
      }
    });
  });
  if (oneMachine) {
    const ClassStates& s = *live[0];
    numberMet(
        ordersMet, s.orderStates(), [&](std::uint32_t o) { return s.orderContent(o); },
        orderNumbers);
    numberMet(
        runsMet, multiplicities ? s.runClassCount() : 1,
        [&](std::uint32_t r) { return multiplicities ? s.runClassKey(r) : ClassKeyView{}; },
        runNumbers);
  } else {
    numberAfresh(
        ordersMet, [&](std::size_t t, std::uint32_t o) { return live[t]->orderContent(o); },
        orderNumbers, spread, charges);
    numberAfresh(
        runsMet,
        [&](std::size_t t, std::uint32_t r) {
          return multiplicities ? live[t]->runClassKey(r) : ClassKeyView{};
        },
        runNumbers, spread, charges);
  }
  const std::vector<ClassKeyView>& orderKeys = orderNumbers.keys;
  const std::vector<ClassKeyView>& runKeys = runNumbers.keys;

  // An end is a run class and a layer, numbered run * layers + layer. By
  // key: its view, its rank both ways, its bucket's start and fill.
  Held byKey(charges);
  byKey.add(orderKeys.size() *
                (sizeof(ClassKeyView) + 2 * sizeof(std::uint32_t) + 2 * sizeof(std::size_t)) +
            runKeys.size() * (sizeof(ClassKeyView) + 2 * sizeof(std::uint32_t) +
                              2 * layers * sizeof(std::uint32_t)));
  KeyRanks orderRanks;
  KeyRanks runRanks;
  // The order keys are the most (774,687 over Z_72), and take the threads
  // but one.
  onThreads(orders ? 2 : 1, spread, [&](std::size_t i) {
    if (i == 0)
      orderRanks = ranked(orderKeys, spread && n > 1 ? n - 1 : 1);
    else
      runRanks = ranked(runKeys, 1);
  });
  std::vector<std::uint32_t> endsByRank;
  std::vector<std::uint32_t> endRank(runKeys.size() * layers, unseen);
  if (orders) {
    endsByRank.resize(endRank.size());
    for (std::size_t end = 0; end < endRank.size(); ++end) {
      const auto rank =
          static_cast<std::uint32_t>(runRanks.rankOf[end / layers] * layers + end % layers);
      endRank[end] = rank;
      endsByRank[rank] = static_cast<std::uint32_t>(end);
    }
  } else {
    // Without order parts a class's multiplicities may be a proper prefix
    // of another's, and its layer then decides against that one's next
    // multiplicity: the ends are ranked as the keys they end.
    ClassTally ends;
    std::vector<std::uint32_t> endsMet;
    for (std::size_t t = 0; t < n; ++t)
      live[t]->forEachCounted(
          [&](std::uint32_t, std::uint32_t runs, std::uint32_t layer, std::int64_t) {
            const std::size_t end = runNumbers.of(t, runs) * layers + layer;
            if (endRank[end] != unseen) return;
            endRank[end] = 0;
            endsMet.push_back(static_cast<std::uint32_t>(end));
            ends.extend(runKeys[end / layers]);
            if (layers > 1) ends.push(static_cast<std::int32_t>(end % layers));
            ends.close(0);
          });
    for (std::size_t i : ends.keyOrder()) {
      endRank[endsMet[i]] = static_cast<std::uint32_t>(endsByRank.size());
      endsByRank.push_back(endsMet[i]);
    }
  }
  const std::uint64_t endCount = std::max<std::size_t>(endsByRank.size(), 1);

  // Bucket b of the array holds the classes of order rank b, from every
  // thread. A thread's classes of an order state go to its stretch of that
  // state's bucket: its count of them becomes where the stretch starts in
  // the bucket, so that no other number per thread and state is held.
  const std::size_t orderCount = orderKeys.size();
  std::vector<std::size_t> bucketStart(orderCount + 1, 0);
  for (std::size_t t = 0; t < n; ++t)
    for (std::uint32_t o : ordersMet[t])
      bucketStart[orderRanks.rankOf[orderNumbers.of(t, o)] + 1] += classesOf[t][o];
  // A bucket of 2^32 classes would take 64 GB of the array.
  if (*std::max_element(bucketStart.begin(), bucketStart.end()) > ~std::uint32_t{0})
    throw std::bad_alloc();
  std::partial_sum(bucketStart.begin(), bucketStart.end(), bucketStart.begin());
  {
    std::vector<std::uint32_t> filled(orderCount, 0);
    for (std::size_t t = 0; t < n; ++t)
      for (std::uint32_t o : ordersMet[t]) {
        std::uint32_t& next = filled[orderRanks.rankOf[orderNumbers.of(t, o)]];
        const std::uint32_t classes = classesOf[t][o];
        classesOf[t][o] = next;
        next += classes;
      }
  }
  const std::size_t total = bucketStart[orderCount];
  // Each large block is charged to the run's class counts before it is
  // made (see SharedClassCounts): a read-out that cannot fit ends the run
  // as memory that ran out does, before it is allocated.
  charges.require(total * sizeof(Ranked));
  // Left uninitialized: each place is written once, by the thread whose
  // class it is, which also takes the page faults.
  std::unique_ptr<Ranked[]> all(new Ranked[total]);
  onThreads(n, spread, [&](std::size_t t) {
    live[t]->forEachCounted(
        [&](std::uint32_t order, std::uint32_t runs, std::uint32_t layer, std::int64_t count) {
          const std::uint32_t rank = orderRanks.rankOf[orderNumbers.of(t, order)];
          all[bucketStart[rank] + classesOf[t][order]++] = {
              rank * endCount + endRank[runNumbers.of(t, runs) * layers + layer], count};
        });
  });
  // The numbers by thread and by state are not read again: given back
  // before the tally is made (1.6 GB over Z_100 with both kinds of class,
  // the largest block of the read-out), so that they are not held beside it
  // (some 175 MB there).
  if (readOut) readOut();
  for (auto* perThread :
       {&ordersMet, &runsMet, &classesOf, &orderNumbers.byThread, &runNumbers.byThread})
    std::vector<std::vector<std::uint32_t>>().swap(*perThread);
  std::vector<std::uint32_t>().swap(orderNumbers.byState);
  std::vector<std::uint32_t>().swap(runNumbers.byState);
  std::vector<std::uint32_t>().swap(orderRanks.rankOf);
  std::vector<std::uint32_t>().swap(endRank);
  byThread.release();

  std::vector<std::size_t> partStart(n + 1, orderCount);
  for (std::size_t p = 0; p < n; ++p)
    partStart[p] = static_cast<std::size_t>(
        std::lower_bound(bucketStart.begin(), bucketStart.end() - 1, p * total / n) -
        bucketStart.begin());
  // Each part sorts its buckets and sums the classes of one rank, in place,
  // at the front of its stretch; the tally then has room made for all
  // parts, and each writes its classes at its place in it.
  std::vector<std::size_t> partKeys(n + 1, 0);
  std::vector<std::size_t> partValues(n + 1, 0);
  // A class's key but its layer: the order part and the multiplicities.
  auto partsOf = [&](std::uint64_t rank) {
    const std::uint32_t end = endsByRank[rank % endCount];
    return std::pair(orderKeys[orderRanks.byRank[rank / endCount]],
                     multiplicities ? runKeys[end / layers] : ClassKeyView{});
  };
  const std::size_t layerValues = layers > 1 ? 1 : 0;
  onThreads(n, spread, [&](std::size_t p) {
    const std::size_t from = bucketStart[partStart[p]];
    const std::size_t to = bucketStart[partStart[p + 1]];
    for (std::size_t b = partStart[p]; b < partStart[p + 1]; ++b)
      std::sort(&all[bucketStart[b]], &all[bucketStart[b + 1]],
                [](const Ranked& x, const Ranked& y) { return x.rank < y.rank; });
    std::size_t kept = from;
    std::size_t values = 0;
    for (std::size_t i = from; i < to;) {
      Ranked sum{all[i].rank, 0};
      for (; i < to && all[i].rank == sum.rank; ++i) sum.count += all[i].count;
      all[kept++] = sum;
      const auto [order, runs] = partsOf(sum.rank);
      values += order.size() + runs.size() + layerValues;
    }
    partKeys[p + 1] = kept - from;
    partValues[p + 1] = values;
  });
  std::partial_sum(partKeys.begin(), partKeys.end(), partKeys.begin());
  std::partial_sum(partValues.begin(), partValues.end(), partValues.begin());
  charges.require(total * sizeof(Ranked) + ClassTally::bytesFor(partKeys[n], partValues[n]));
  ClassTally tally;
  tally.makeRoom(partKeys[n], partValues[n]);
  onThreads(n, spread, [&](std::size_t p) {
    const std::size_t from = bucketStart[partStart[p]];
    std::size_t start = partValues[p];
    for (std::size_t k = 0; k < partKeys[p + 1] - partKeys[p]; ++k) {
      const Ranked& r = all[from + k];
      const auto [order, runs] = partsOf(r.rank);
      std::int32_t* write = std::copy(order.begin(), order.end(), tally.valuesAt(start));
      write = std::copy(runs.begin(), runs.end(), write);
      if (layerValues != 0)
        *write = static_cast<std::int32_t>(endsByRank[r.rank % endCount] % layers);
      tally.place(partKeys[p] + k, start, r.count);
      start += order.size() + runs.size() + layerValues;
    }
  });
  all.reset();

  // Atoms past the cap on states are counted by key; some of their classes
  // may be in the tables too. A run far past the cap has millions of such
  // keys, more on some threads than on others: they are cut into slices of
  // about equal size, sorted on the threads as each comes free, and all of
  // them merged with the tables' in one pass, spread too.
  std::size_t overflowKeys = 0;
  for (const ClassStates* s : live) overflowKeys += s->overflowKeyCount();
  if (overflowKeys == 0) return tally;
  struct Slice {
    const ClassStates* states;
    std::size_t part;
    std::size_t parts;
  };
  std::vector<Slice> slices;
  for (const ClassStates* s : live) {
    if (s->overflowKeyCount() == 0) continue;
    const std::size_t parts = 1 + s->overflowKeyCount() * n / overflowKeys;
    for (std::size_t p = 0; p < parts; ++p) slices.push_back({s, p, parts});
  }
  std::vector<ClassTally> beyond(slices.size() + 1);
  beyond[0] = std::move(tally);
  std::atomic<std::size_t> next{0};
  onThreads(n, spread, [&](std::size_t) {
    for (std::size_t i = next++; i < slices.size(); i = next++)
      beyond[i + 1] = slices[i].states->overflowTally(slices[i].part, slices[i].parts);
  });
  // The tallies, and at most as much again for their merge.
  std::size_t beyondBytes = 0;
  for (const ClassTally& t : beyond) beyondBytes += ClassTally::bytesFor(t.size(), t.valueCount());
  charges.require(2 * beyondBytes);
  ClassTally summed = ClassTally::merged(beyond, spread ? n : 1);
  // Given back on the threads too: hundreds of megabytes.
  onThreads(n, spread, [&](std::size_t t) {
    for (std::size_t i = t; i < beyond.size(); i += n) beyond[i] = ClassTally{};
  });
  return summed;
}

void ClassCountMerge::add(bool orders, bool multiplicities, ClassTally tally) {
  if (!orders && !multiplicities) return;
  any_ = true;
  orders_ = orders;
  multiplicities_ = multiplicities;
  tally.sortAndSum();
  tally_ = tally_.empty() ? std::move(tally) : ClassTally::merged(tally_, tally);
}

void ClassCountMerge::finish(const std::vector<std::int32_t>& divisors, Statistics& statistics) {
  if (!any_) return;
  // A key is the counts per order place (orders on), then the ascending
  // multiplicities (multiplicities on). Keys sort by their order part first,
  // which has one length in all of them, and order classes compare by their
  // counts from the smallest divisor: each order class is one stretch of the
  // tally, met in the report's order, and is interned once. The
  // multiplicity classes, far fewer than the keys, are numbered as they
  // come, then ranked in the report's order (length, then list) and
  // interned once each. The combined classes come by order class; put in
  // buckets by multiplicity class, in that order, they are in the report's
  // order and go into its table at its end, each without a search.
  // The order classes and the multiplicity classes are found on two
  // threads at once: each interns into its own table of the interner and
  // fills its own table of the statistics.
  const std::size_t orderPart = orders_ ? divisors.size() : 0;
  std::vector<const OrderClass*> orders;  // by stretch
  std::vector<std::uint32_t> stretchOf(orders_ && multiplicities_ ? tally_.size() : 0);
  auto findOrders = [&] {
    std::vector<std::int64_t> orderCounts;
    OrderClass order;
    ClassKeyView lastOrder;
    for (std::size_t i = 0; i < tally_.size(); ++i) {
      const ClassKeyView part = tally_.key(i).first(orderPart);
      if (orders.empty() || compareClassKeys(part, lastOrder) != 0) {
        order.entries.clear();
        for (std::size_t p = 0; p < orderPart; ++p)
          order.entries.emplace_back(divisors[p], part[p]);
        orders.push_back(&statistics.classes.intern(order));
        orderCounts.push_back(0);
        lastOrder = part;
      }
      orderCounts.back() += tally_.count(i);
      if (!stretchOf.empty()) stretchOf[i] = static_cast<std::uint32_t>(orders.size() - 1);
    }
    auto& orderTable = statistics.orderClassCounts;
    for (std::size_t s = 0; s < orders.size(); ++s)
      orderTable.emplace_hint(orderTable.end(), orders[s], 0)->second += orderCounts[s];
  };
  ClassKeySet<> runs;
  std::vector<std::uint32_t> runsOf(multiplicities_ ? tally_.size() : 0);
  std::vector<const MultiplicityClass*> runClasses;  // by number in `runs`
  std::vector<std::uint32_t> rankOf;
  auto findMultiplicities = [&] {
    std::vector<std::int64_t> runCounts;
    for (std::size_t i = 0; i < tally_.size(); ++i) {
      const auto [id, fresh] = runs.insert(tally_.key(i).subspan(orderPart));
      if (fresh) runCounts.push_back(0);
      runCounts[id] += tally_.count(i);
      runsOf[i] = id;
    }
    std::vector<std::int64_t> lengths(runs.size(), 0);
    for (std::size_t id = 0; id < runs.size(); ++id)
      for (std::int32_t m : runs[id]) lengths[id] += m;
    std::vector<std::uint32_t> ranked(runs.size());
    std::iota(ranked.begin(), ranked.end(), 0U);
    std::sort(ranked.begin(), ranked.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (lengths[a] != lengths[b]) return lengths[a] < lengths[b];
      return compareClassKeys(runs[a], runs[b]) < 0;
    });
    runClasses.resize(runs.size());
    rankOf.resize(runs.size());
    auto& runTable = statistics.multiplicityClassCounts;
    MultiplicityClass multiplicity;
    for (std::size_t r = 0; r < ranked.size(); ++r) {
      const std::uint32_t id = ranked[r];
      multiplicity.multiplicities.assign(runs[id].begin(), runs[id].end());
      runClasses[id] = &statistics.classes.intern(multiplicity);
      rankOf[id] = static_cast<std::uint32_t>(r);
      runTable.emplace_hint(runTable.end(), runClasses[id], 0)->second += runCounts[id];
    }
  };
  if (orders_ && multiplicities_ && tally_.size() >= spreadClassesFrom) {
    onThreads(2, true, [&](std::size_t i) {
      if (i == 0)
        findOrders();
      else
        findMultiplicities();
    });
  } else {
    if (orders_) findOrders();
    if (multiplicities_) findMultiplicities();
  }
  // The keys are read: only the counts are needed from here on.
  const auto counts = tally_.takeCounts();
  if (!orders_ || !multiplicities_) return;

  // Each class is put in its place whole, so that the table is then filled
  // from one array in order, which it takes over as it is.
  std::vector<std::size_t> bucketEnds(runs.size() + 1, 0);
  for (std::uint32_t id : runsOf) ++bucketEnds[rankOf[id] + 1];
  std::partial_sum(bucketEnds.begin(), bucketEnds.end(), bucketEnds.begin());
  std::vector<std::pair<CombinedClass, std::int64_t>> placed(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i)
    placed[bucketEnds[rankOf[runsOf[i]]]++] = {
        CombinedClass{runClasses[runsOf[i]], orders[stretchOf[i]]}, counts[i]};
  statistics.combinedClassCounts.addAscending(std::move(placed));
}

}  // namespace vandric
