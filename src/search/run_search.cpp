#include "search/run_search.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "search/interrupts.h"
#include "search/search_tables.h"
#include "search/search_worker.h"
#include "search/subsum_translation.h"
#include "search/work_queue.h"
#include "stats/ordered_output.h"
#include "stats/sequence_line_writer.h"

namespace vandric {

namespace {

// Output that finished ahead of its turn may hold this much before the
// threads working ahead pause.
constexpr std::size_t waitingOutputCap = std::size_t{256} << 20;

std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::size_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
}

// The threads' class tables, summed per interned class before they go into
// the report's ordered tables: each distinct class then costs one ordered
// insertion however many threads met it.
class CounterMerge {
 public:
  CounterMerge(const EnumeratedGroup& group, const SearchTables& tables)
      : group_(group), tables_(tables) {}

  void add(const SearchCounters& c, Statistics& statistics) {
    statistics.sequencesFound += static_cast<std::int64_t>(c.found);
    statistics.sequencesIgnored += static_cast<double>(c.ignored);
    for (std::size_t length = 0; length < c.lengthCounts.size(); ++length)
      if (c.lengthCounts[length] != 0)
        statistics.lengthCounts[static_cast<std::int32_t>(length)] += c.lengthCounts[length];
    std::vector<const OrderClass*> orderClasses;
    for (std::size_t id = 0; id < c.orderClasses.size(); ++id) {
      const auto i = static_cast<std::int32_t>(id);
      const OrderClass* interned =
          intern(orderInterned_, c.orderClasses.entries(i), [&](const auto& e) {
            return &group_.classes.intern(orderClassFromEntries(tables_.divisors, e));
          });
      orderClasses.push_back(interned);
      order_[interned] += c.orderClasses.countOf(i);
    }
    std::vector<const MultiplicityClass*> multiplicityClasses;
    for (std::size_t id = 0; id < c.multiplicityClasses.size(); ++id) {
      const auto i = static_cast<std::int32_t>(id);
      const MultiplicityClass* interned = intern(
          multiplicityInterned_, c.multiplicityClasses.entries(i),
          [&](const auto& e) { return &group_.classes.intern(multiplicityClassFromEntries(e)); });
      multiplicityClasses.push_back(interned);
      multiplicity_[interned] += c.multiplicityClasses.countOf(i);
    }
    // With both kinds on, atoms are counted per combined class only.
    c.combinedClasses.forEach([&](std::int32_t m, std::int32_t o, std::int64_t count) {
      combined_[{multiplicityClasses[m], orderClasses[o]}] += count;
      order_[orderClasses[o]] += count;
      multiplicity_[multiplicityClasses[m]] += count;
    });
  }

  void finish(Statistics& statistics) const {
    for (const auto& [c, n] : order_) statistics.orderClassCounts[c] += n;
    for (const auto& [c, n] : multiplicity_) statistics.multiplicityClassCounts[c] += n;
    for (const auto& [c, n] : combined_)
      statistics.combinedClassCounts[CombinedClass{c.first, c.second}] += n;
  }

 private:
  using Pair = std::pair<const MultiplicityClass*, const OrderClass*>;
  struct PairHash {
    std::size_t operator()(const Pair& p) const {
      return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
  };
  template <typename T, typename Make>
  static const T* intern(std::unordered_map<std::string, const T*>& known,
                         const ClassCounter::Entries& entries, Make&& make) {
    std::string key(reinterpret_cast<const char*>(entries.data()),
                    entries.size() * sizeof(entries[0]));
    auto [it, fresh] = known.try_emplace(std::move(key), nullptr);
    if (fresh) it->second = make(entries);
    return it->second;
  }

  const EnumeratedGroup& group_;
  const SearchTables& tables_;
  std::unordered_map<std::string, const OrderClass*> orderInterned_;
  std::unordered_map<std::string, const MultiplicityClass*> multiplicityInterned_;
  std::unordered_map<const OrderClass*, std::int64_t> order_;
  std::unordered_map<const MultiplicityClass*, std::int64_t> multiplicity_;
  std::unordered_map<Pair, std::int64_t, PairHash> combined_;
};

}  // namespace

int availableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

SearchOutcome runSearch(const EnumeratedGroup& group, const Settings& settings, OutputSink* console,
                        OutputSink* sequenceFile, Statistics& statistics) {
  SearchOutcome outcome;
  const int threads = settings.threads > 0 ? settings.threads : availableCores();
  outcome.threads = threads;

  const SearchTables tables(group, settings);
  const SubsumTranslation translation(tables);
  SearchShared shared(tables, translation);
  shared.display = settings.screenDisplay && console != nullptr;
  shared.lines = shared.display || (settings.sequenceOutput && sequenceFile != nullptr);
  shared.orderClasses = settings.orderClassStatistics;
  shared.multiplicityClasses = settings.multiplicityClassStatistics;
  shared.runLength = settings.format == 1;
  const std::size_t memory = physicalMemory();
  // Growing a frame array copies it, so the frames of all threads together
  // may take a quarter of the memory and never more than half, even mid-copy.
  shared.frameBudget = memory / 4 / static_cast<std::size_t>(threads);
  std::uint64_t seed = 0x5eed0fa70f5ULL;
  // Order counts never exceed the longest atom, so with that plus one as
  // base the additive key is the counts' positional numeral: distinct
  // classes get distinct keys whenever the numeral fits in 64 bits. The
  // divisor 1 never counts (zero is no term) and needs no digit.
  shared.orderKeys.assign(tables.divisors.size() + 1, 0);
  {
    std::uint64_t longest = static_cast<std::uint64_t>(tables.size);
    if (tables.upperBound >= 1) longest = std::min<std::uint64_t>(longest, tables.upperBound);
    const unsigned __int128 base = longest + 1;
    unsigned __int128 power = 1;
    bool fits = true;
    for (std::size_t i = 1; i < tables.divisors.size(); ++i) {
      shared.orderKeys[i] = static_cast<std::uint64_t>(power);
      power *= base;
      if (power > ~std::uint64_t{0}) {
        fits = false;
        break;
      }
    }
    shared.exactOrderKeys = fits;
    if (!fits)
      for (auto& k : shared.orderKeys) k = splitMix(seed);
  }
  shared.runKeys.resize(static_cast<std::size_t>(tables.size) + 2);
  for (auto& k : shared.runKeys) k = splitMix(seed);

#ifdef __GLIBC__
  // Output chunks are large and come and go by the hundred; with a fixed
  // mapping threshold they are returned to the system when freed instead of
  // piling up in the threads' heaps, which keeps the peak near the cap.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
  OrderedOutput output(waitingOutputCap);
  WorkQueue queue(shared, threads);
  shared.output = &output;
  shared.queue = threads > 1 ? &queue : nullptr;

  SearchTask root;
  root.output = output.root();
  queue.add(std::move(root));

  std::vector<std::unique_ptr<SearchWorker>> workers;
  workers.resize(threads);
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto stopAll = [&] {
    shared.attention.fetch_or(stopNow);
    queue.stop();
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      try {
        // Each thread allocates its own frames, so that no two threads'
        // hot data share a cache line.
        workers[i] = std::make_unique<SearchWorker>(shared);
        SearchTask task;
        while (queue.next(task)) {
          workers[i]->run(task);
          if (shared.attention.load() & stopNow) break;
        }
      } catch (...) {
        {
          std::lock_guard lock(failureMutex);
          if (!failure) failure = std::current_exception();
        }
        stopAll();
        output.stop();
      }
    });
  }
  setInterruptTarget(&shared.attention);

  SequenceLineWriter lines(shared.display ? console : nullptr,
                           settings.sequenceOutput ? sequenceFile : nullptr, shared.display,
                           settings.displayDepth);
  std::vector<std::string> batch;
  auto lastFlush = std::chrono::steady_clock::now();
  auto flushSinks = [&] {
    if (console != nullptr) console->flush();
    if (sequenceFile != nullptr) sequenceFile->flush();
  };
  auto sinkFailure = [&]() -> const OutputSink* {
    if (sequenceFile != nullptr && sequenceFile->failed()) return sequenceFile;
    return nullptr;
  };
  // Every 50 ms the thread that owns the head of the output is asked to hand
  // over what it holds; whatever arrives is written at once, so a line is on
  // its way out within about 50 ms of being found, and writes stay large.
  while (true) {
    const bool more = output.take(batch, std::chrono::milliseconds(10));
    for (const auto& chunk : batch) lines.write(chunk);
    if (!batch.empty()) flushSinks();
    output.recycle(batch);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastFlush >= std::chrono::milliseconds(50)) {
      flushSinks();
      if (shared.lines) shared.attention.fetch_or(wantFlush);
      lastFlush = now;
    }
    if (const OutputSink* failed = sinkFailure()) {
      outcome.failedSink = failed;
      break;
    }
    if (pendingSignal() != 0 || !more) break;
    if (shared.attention.load() & stopNow) break;
  }
  const bool stopped =
      outcome.failedSink != nullptr || pendingSignal() != 0 || (shared.attention.load() & stopNow);
  if (stopped) {
    stopAll();
    output.stop();
  }
  for (auto& t : pool) t.join();
  setInterruptTarget(nullptr);
  if (failure) std::rethrow_exception(failure);
  // Whatever the head segments still hold is the next stretch of the output
  // in order; after a stop it ends at the last complete line published.
  output.take(batch, std::chrono::milliseconds(0));
  if (outcome.failedSink == nullptr)
    for (const auto& chunk : batch) lines.write(chunk);
  output.recycle(batch);
  flushSinks();
  if (outcome.failedSink == nullptr) outcome.failedSink = sinkFailure();
  outcome.signal = pendingSignal();

  CounterMerge merge(group, tables);
  for (const auto& w : workers) {
    if (!w) continue;
    outcome.nodes += w->counters.nodes;
    merge.add(w->counters, statistics);
  }
  merge.finish(statistics);
  return outcome;
}

}  // namespace vandric
