#include "search/run_search.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "output/ordered_output.h"
#include "output/sequence_line_writer.h"
#include "search/interrupts.h"
#include "search/search_memory.h"
#include "search/search_tables.h"
#include "search/search_worker.h"
#include "search/subsum_translation.h"
#include "search/work_queue.h"

namespace vandric {

namespace {

// Output that finished ahead of its turn may hold this much before the
// threads working ahead pause.
constexpr std::size_t waitingOutputCap = std::size_t{256} << 20;

// The threads' class counts, summed per class before they go into the
// report's ordered tables: each distinct class then costs one interning and
// one ordered insertion however many threads met it.
class CounterMerge {
 public:
  void add(const SearchCounters& c, Statistics& statistics) {
    statistics.sequencesFound += static_cast<std::int64_t>(c.found);
    statistics.sequencesIgnored += static_cast<double>(c.ignored);
    for (std::size_t length = 0; length < c.lengthCounts.size(); ++length)
      if (c.lengthCounts[length] != 0)
        statistics.lengthCounts[static_cast<std::int32_t>(length)] += c.lengthCounts[length];
    if (!c.classes.orders() && !c.classes.multiplicities()) return;
    classes_ = &c.classes;
    for (const auto& [key, count] : c.classes.tally()) tally_[key] += count;
  }

  // With both kinds on, atoms are counted per combined class, and each kind
  // on its own is the sum over the other.
  void finish(const std::vector<std::int32_t>& divisors, Statistics& statistics) const {
    if (classes_ == nullptr) return;
    std::vector<std::int32_t> orderCounts;
    MultiplicityClass multiplicity;
    for (const auto& [key, count] : tally_) {
      classes_->split(key, orderCounts, multiplicity.multiplicities);
      const OrderClass* order = nullptr;
      const MultiplicityClass* runs = nullptr;
      if (classes_->orders()) {
        OrderClass c;
        for (std::size_t i = 0; i < divisors.size(); ++i)
          c.entries.emplace_back(divisors[i], orderCounts[i]);
        order = &statistics.classes.intern(c);
        statistics.orderClassCounts[order] += count;
      }
      if (classes_->multiplicities()) {
        runs = &statistics.classes.intern(multiplicity);
        statistics.multiplicityClassCounts[runs] += count;
      }
      if (order != nullptr && runs != nullptr)
        statistics.combinedClassCounts[CombinedClass{runs, order}] += count;
    }
  }

 private:
  const ClassStates* classes_ = nullptr;
  std::map<ClassStates::ClassKey, std::int64_t> tally_;
};

// The loop that fits the run: the count paths where no line is written and
// nothing but the length bounds and the forbidden elements restricts the
// tree, an ordered path otherwise.
SearchPath choosePath(const SearchTables& tables, const SearchShared& shared) {
  const bool restricted =
      tables.requiredCount > 0 ||
      std::any_of(tables.bound.begin(), tables.bound.end(), [](auto b) { return b > 0; });
  if (tables.words > 2) return SearchPath::orderedScan;
  if (!shared.lines && !restricted)
    return tables.words == 1 ? SearchPath::countWord : SearchPath::countWide;
  return tables.words == 1 ? SearchPath::orderedWord : SearchPath::orderedWide;
}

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

SearchOutcome runSearch(const Group& group, const Settings& settings, OutputSink* console,
                        OutputSink* sequenceFile, Statistics& statistics,
                        const SearchLimits& limits) {
  SearchOutcome outcome;
  const bool display = settings.screenDisplay && console != nullptr;
  const bool writesLines = display || (settings.sequenceOutput && sequenceFile != nullptr);

  // Refuse a search that cannot fit before any of it is allocated: the
  // shared tables and the frames of all threads down to the deepest node
  // may take a quarter of the allowance each. Fewer threads than asked for
  // run when only that many fit; the output is the same on any number.
  const std::size_t memory = limits.memory != 0 ? limits.memory : memoryAllowance();
  const std::size_t part = partOfAllowance(memory);
  const SearchFootprint footprint = searchFootprint(group, settings, writesLines);
  requireSearchFits(footprint, memory);
  int threads = settings.threads > 0 ? settings.threads : availableCores();
  threads = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(threads), part / footprint.perThread));
  outcome.threads = threads;

  const SearchTables tables(group, settings, writesLines);
  const SubsumTranslation translation(tables);
  SearchShared shared(tables, translation);
  shared.display = display;
  shared.lines = writesLines;
  shared.deepest = static_cast<std::size_t>(footprint.deepest);
  shared.orderClasses = settings.orderClassStatistics;
  shared.multiplicityClasses = settings.multiplicityClassStatistics;
  shared.runLength = settings.format == 1;
  shared.path = choosePath(tables, shared);
  shared.fastCount = fastCountInstructions() && !limits.portableCountLoop;
  outcome.path = shared.path;
  // Growing a frame array copies it, so the frames of all threads together
  // may take a quarter of the memory and never more than half, even mid-copy.
  shared.frameBudget = part / static_cast<std::size_t>(threads);
  // Class states take a few hundred bytes each with their tables; the states
  // of all threads together stay within a sixteenth of the memory.
  shared.classStateLimit =
      limits.classStates != 0
          ? limits.classStates
          : std::clamp<std::size_t>(part / 4 / 512 / static_cast<std::size_t>(threads),
                                    std::size_t{1} << 12, std::size_t{1} << 21);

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

  CounterMerge merge;
  for (const auto& w : workers) {
    if (!w) continue;
    outcome.nodes += w->counters.nodes;
    outcome.overflowAtoms += w->counters.classes.overflowAtoms();
    merge.add(w->counters, statistics);
  }
  merge.finish(tables.divisors, statistics);
  return outcome;
}

}  // namespace vandric
