#include "search/run_search.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "classes/class_count_merge.h"
#include "group/element_orbits.h"
#include "output/ordered_output.h"
#include "output/sequence_line_writer.h"
#include "search/interrupts.h"
#include "search/orbit_counts.h"
#include "search/output_pump.h"
#include "search/search_memory.h"
#include "search/search_tables.h"
#include "search/search_worker.h"
#include "search/subsum_translation.h"
#include "search/work_queue.h"
#include "search/worker_pool.h"

namespace vandric {

namespace {

// Output that finished ahead of its turn may hold this much before the
// threads working ahead pause.
constexpr std::size_t waitingOutputCap = std::size_t{256} << 20;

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

// The threads' counts, summed into the statistics.
void mergeCounters(const std::vector<std::unique_ptr<SearchWorker>>& workers,
                   const std::vector<std::int32_t>& divisors, Statistics& statistics) {
  std::vector<const ClassStates*> states;
  const ClassStates* layout = nullptr;
  for (const auto& w : workers) {
    if (!w) continue;
    states.push_back(&w->counters.classes);
    layout = &w->counters.classes;
    statistics.sequencesFound += static_cast<std::int64_t>(w->counters.found);
    statistics.sequencesIgnored += static_cast<double>(w->counters.ignored);
    const auto& lengths = w->counters.lengthCounts;
    for (std::size_t length = 0; length < lengths.size(); ++length)
      if (lengths[length] != 0)
        statistics.lengthCounts[static_cast<std::int32_t>(length)] += lengths[length];
  }
  if (layout == nullptr || (!layout->orders() && !layout->multiplicities())) return;
  ClassCountMerge merge;
  merge.add(*layout, sumTallies(states));
  merge.finish(divisors, statistics);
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

namespace {

// Runs the root task's subtree on the workers' threads while this thread
// writes the output in order.
void runTasks(SearchShared& shared, WorkerPool::Workers& workers, std::vector<SearchTask> roots,
              const Settings& settings, OutputSink* console, OutputSink* sequenceFile,
              const SearchLimits& limits, SearchOutcome& outcome) {
  const int threads = static_cast<int>(workers.size());
  OrderedOutput output(limits.outputCap != 0 ? limits.outputCap : waitingOutputCap);
  WorkQueue queue(shared, threads);
  shared.output = &output;
  shared.queue = threads > 1 ? &queue : nullptr;
  shared.attention.store(0);
  // The roots' subtrees follow one another in the output, as in the tree.
  OutputSegment* segment = nullptr;
  for (SearchTask& root : roots) {
    segment = segment == nullptr ? output.root() : output.insertAfter(segment);
    root.output = segment;
    queue.add(std::move(root));
  }

  // The threads search while this one writes their output in order.
  WorkerPool pool(shared, queue, output, workers);
  setInterruptTarget(&shared.attention);
  SequenceLineWriter lines(shared.display ? console : nullptr,
                           settings.sequenceOutput ? sequenceFile : nullptr, shared.display,
                           settings.displayDepth);
  OutputPump pump(output, lines, console, sequenceFile, shared.attention, shared.lines);
  outcome.failedSink = pump.run();
  if (outcome.failedSink != nullptr || pendingSignal() != 0 || (shared.attention.load() & stopNow))
    pool.stop();
  try {
    pool.join();
  } catch (...) {
    setInterruptTarget(nullptr);
    throw;
  }
  setInterruptTarget(nullptr);
  const OutputSink* drained = pump.drain(outcome.failedSink != nullptr);
  if (outcome.failedSink == nullptr) outcome.failedSink = drained;
  outcome.signal = pendingSignal();
}

// What the workers searched, summed into the outcome.
void addEffort(const WorkerPool::Workers& workers, SearchOutcome& outcome) {
  for (const auto& w : workers) {
    if (!w) continue;
    outcome.nodes += w->counters.nodes;
    outcome.overflowAtoms += w->counters.classes.overflowAtoms();
  }
}

// The tables for the subtree of orbit o's smallest element r: the elements
// of the earlier orbits left out, those of orbit o required, and every atom
// counted by how many of them it holds.
void restrictToOrbit(SearchTables& tables, const Group& group, const ElementOrbits& orbits,
                     std::int32_t o) {
  std::fill(tables.segmentMask[1].begin(), tables.segmentMask[1].end(), 0);
  std::fill(tables.requiredMask.begin(), tables.requiredMask.end(), 0);
  for (Element x = 1; x < group.elementCount(); ++x) {
    const std::int32_t of = orbits.orbitOf[x];
    tables.available[x] = group.isAvailable(x) && of >= o;
    tables.required[x] = of == o;
    if (tables.available[x]) tables.segmentMask[1][x >> 6] |= std::uint64_t{1} << (x & 63);
    if (of == o) tables.requiredMask[x >> 6] |= std::uint64_t{1} << (x & 63);
  }
  tables.requiredCount = -1;
  if (tables.words <= 2) tables.buildClosingMasks();
}

}  // namespace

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

  SearchTables tables(group, settings, writesLines);
  const bool mayUseOrbits = !limits.plainSearch && mayCountByOrbits(group, settings, writesLines);
  const ElementOrbits orbits = mayUseOrbits ? elementOrbits(group) : ElementOrbits{};
  const bool byOrbits =
      mayUseOrbits && countsByOrbits(group, settings, writesLines, orbits, footprint.deepest);
  if (byOrbits) tables.requiredCount = -1;
  const SubsumTranslation translation(tables);
  SearchShared shared(tables, translation);
  shared.display = display;
  shared.lines = writesLines;
  shared.deepest = static_cast<std::size_t>(footprint.deepest);
  // Cross numbers come from the order classes, which are then followed
  // whether or not their table is printed.
  shared.orderClasses = settings.orderClassStatistics || settings.crossNumbers;
  shared.printOrderClasses = settings.orderClassStatistics;
  shared.crossNumbers = settings.crossNumbers;
  shared.multiplicityClasses = settings.multiplicityClassStatistics;
  shared.runLength = settings.format == OutputFormat::RunLength;
  shared.path = choosePath(tables, shared);
  shared.fastCount = fastCountInstructions() && !limits.portableCountLoop;
  outcome.path = shared.path;
  outcome.byOrbits = byOrbits;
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

  WorkerPool::Workers workers(static_cast<std::size_t>(threads));
  if (!byOrbits) {
    std::vector<SearchTask> roots(1);
    runTasks(shared, workers, std::move(roots), settings, console, sequenceFile, limits, outcome);
    addEffort(workers, outcome);
    mergeCounters(workers, tables.divisors, statistics);
    return outcome;
  }

  // One subtree per orbit, each that of the orbit's smallest element r, on
  // the same workers; each count is weighed by the orbit's size as it is
  // made, and divided by its layer once all are in. The root is counted
  // once, by the tally.
  for (std::int64_t size : orbits.size)
    shared.countLayers = std::max(shared.countLayers, orbitLayers(size, footprint.deepest));
  ++outcome.nodes;
  auto rootOf = [&](std::int32_t o, const SearchTables* own) {
    const Element r = orbits.smallest[o];
    SearchTask root;
    root.resume = true;
    root.single = true;
    root.firstCandidate = r;
    root.candidates = static_cast<unsigned __int128>(1) << (r & 127);
    root.segment = 1;
    root.cursor = r;
    root.tables = own;
    root.weight = orbits.size[o];
    return root;
  };
  std::vector<std::int32_t> searched;  // the orbits with an atom to find
  for (std::int32_t o = 0; o < static_cast<std::int32_t>(orbits.smallest.size()); ++o)
    if (group.isAvailable(orbits.smallest[o]) && tables.upperBound >= 2) searched.push_back(o);
  if (searched.empty()) {
    // Nothing available: no atom, and the root alone is counted.
  } else if (footprint.tables * searched.size() <= part / 16) {
    // Every orbit's subtree in one search, each task with its orbit's
    // tables, so that the threads share out the work of all the orbits.
    // The copies are whole tables, so only where all of them together are
    // small beside what the run may use.
    std::vector<std::unique_ptr<SearchTables>> own;
    std::vector<SearchTask> roots;
    for (std::int32_t o : searched) {
      own.push_back(std::make_unique<SearchTables>(tables));
      restrictToOrbit(*own.back(), group, orbits, o);
      roots.push_back(rootOf(o, own.back().get()));
    }
    runTasks(shared, workers, std::move(roots), settings, console, sequenceFile, limits, outcome);
  } else {
    // Too large to copy the tables for every orbit: one orbit at a time.
    for (std::int32_t o : searched) {
      restrictToOrbit(tables, group, orbits, o);
      std::vector<SearchTask> roots;
      roots.push_back(rootOf(o, nullptr));
      runTasks(shared, workers, std::move(roots), settings, console, sequenceFile, limits, outcome);
      if (outcome.signal != 0 || outcome.failedSink != nullptr) break;
    }
  }
  addEffort(workers, outcome);
  if (outcome.signal != 0 || outcome.failedSink != nullptr) return outcome;
  OrbitTally tally;
  tally.add(workers);
  tally.finish(settings.lowerBound, tables.divisors, statistics);
  return outcome;
}

}  // namespace vandric
