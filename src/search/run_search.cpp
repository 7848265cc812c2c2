#include "search/run_search.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "base/exception.h"
#include "group/element_orbits.h"
#include "output/ordered_output.h"
#include "output/sequence_line_writer.h"
#include "output/stream_merge.h"
#include "output/stream_outbox.h"
#include "search/checkpointer.h"
#include "search/interrupts.h"
#include "search/orbit_counts.h"
#include "search/output_pump.h"
#include "search/rank_link.h"
#include "search/search_counts.h"
#include "search/search_memory.h"
#include "search/search_progress.h"
#include "search/search_tables.h"
#include "search/search_worker.h"
#include "search/subsum_translation.h"
#include "search/subtree_estimate.h"
#include "search/work_queue.h"
#include "search/worker_pool.h"

namespace vandric {

namespace {

// Output that finished ahead of its turn may hold this much before the
// threads working ahead pause.
constexpr std::size_t waitingOutputCap = std::size_t{256} << 20;

// The workers, once their counts are summed, freed each on a thread of its
// own while this one goes on: a run with classes leaves hundreds of
// megabytes of class tables over the threads, which take longer to give
// back to the system than what is left of the run after them. Joined when
// it goes out of scope. A worker whose class tables are small is freed here
// at once: a thread costs more than that (over Z_2^6 on 15 threads, making
// 15 of them was a tenth of the run).
class WorkerRelease {
 public:
  WorkerRelease() = default;
  WorkerRelease(const WorkerRelease&) = delete;
  WorkerRelease& operator=(const WorkerRelease&) = delete;
  ~WorkerRelease() {
    for (std::thread& t : threads_) t.join();
  }
  void take(WorkerPool::Workers& workers) {
    for (std::unique_ptr<SearchWorker>& w : workers) {
      if (!w) continue;
      const ClassStates& classes = w->counters.classes;
      if (classes.ownEntries() < freedOnThreadFrom) {
        w.reset();
        continue;
      }
      try {
        threads_.emplace_back([gone = std::move(w)]() mutable { gone.reset(); });
      } catch (const std::exception&) {  // std::system_error or std::bad_alloc
        w.reset();                       // no thread to spare: here and now
      }
    }
    workers.clear();
  }

 private:
  // Class entries (counted classes, keys past the cap) of a worker
  // that is freed on a thread of its own: some megabytes.
  static constexpr std::size_t freedOnThreadFrom = std::size_t{1} << 16;
  std::vector<std::thread> threads_;
};

}  // namespace

SearchPath choosePath(const SearchTables& tables, bool lines) {
  const bool restricted =
      tables.requiredCount > 0 ||
      std::any_of(tables.bound.begin(), tables.bound.end(), [](auto b) { return b > 0; });
  if (tables.words > 2)
    return tables.words <= mostCountWords && !lines && !restricted ? SearchPath::countMulti
                                                                   : SearchPath::orderedScan;
  if (!lines && !restricted)
    return tables.words == 1 ? SearchPath::countWord : SearchPath::countWide;
  return tables.words == 1 ? SearchPath::orderedWord : SearchPath::orderedWide;
}

bool countsCrossNumbersAlone(const Settings& settings, SearchPath path, bool splitOrbits) {
  return settings.crossNumbers && !settings.orderClassStatistics &&
         !settings.multiplicityClassStatistics &&
         (path == SearchPath::countWord || path == SearchPath::countWide) && !splitOrbits;
}

int availableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

int searchThreads(std::int32_t asked) {
  const int cores = availableCores();
  if (asked <= 0) return cores;
  return std::min(asked, cores * threadsPerCore);
}

namespace {

// Runs the tasks' subtrees on the workers' threads while this thread
// writes the output in order, and the checkpoints that are due.
void runTasks(SearchShared& shared, WorkerPool::Workers& workers, std::vector<SearchTask> roots,
              const Settings& settings, OutputSink* console, OutputSink* sequenceFile,
              const SearchLimits& limits, Checkpointer& checkpoints, SearchOutcome& outcome,
              RankLink* ranks = nullptr, const std::function<void(SearchTask&)>& prepare = {}) {
  const int threads = static_cast<int>(workers.size());
  const std::size_t cap = std::max<std::size_t>(limits.outputCap, 1);
  // Shared with other ranks, lines wait at the leader in two places, each
  // within half the cap: its own threads' output, and every rank's output
  // that came ahead of its turn.
  const bool rankLines = ranks != nullptr && shared.lines;
  const bool leads = ranks == nullptr || ranks->leads();
  const std::size_t mergeBudget = std::max<std::size_t>(cap / 2, 1);
  OrderedOutput output(rankLines && leads ? mergeBudget : cap);
  WorkQueue queue(shared, threads);
  shared.output = &output;
  // A checkpoint pauses the threads through the queue, and other ranks take
  // work from it, even from a single thread.
  shared.queue = threads > 1 || checkpoints.active() || ranks != nullptr ? &queue : nullptr;
  shared.attention.store(0);
  // The roots' subtrees follow one another in the output, as in the tree.
  OutputSegment* segment = nullptr;
  for (SearchTask& root : roots) {
    segment = segment == nullptr ? output.root() : output.insertAfter(segment);
    root.output = segment;
    queue.add(std::move(root));
  }
  SequenceLineWriter lines(shared.display ? console : nullptr,
                           settings.sequenceOutput ? sequenceFile : nullptr, shared.display,
                           settings.displayDepth);
  auto flushSinks = [&] {
    if (console != nullptr) console->flush();
    if (sequenceFile != nullptr) sequenceFile->flush();
  };

  // The threads search while this one writes their output in order. With
  // checkpoints, a signal only stops the search here, once a last
  // checkpoint holds everything the threads have done.
  if (ranks != nullptr) queue.supplyFromElsewhere();
  WorkerPool pool(shared, queue, output, workers);
  outcome.threads = std::min(outcome.threads, static_cast<int>(pool.size()));
  InterruptTarget target(&shared.attention,
                         checkpoints.active() || ranks != nullptr ? 0u : std::uint32_t{stopNow});
  if (ranks != nullptr) {
    // Shared with other ranks: this thread trades tasks with them until
    // every rank has run out of work, and lines, until the leader has
    // written them all. Only the leader heeds a signal (every rank gets it
    // from the job's launcher): it keeps the last checkpoint of the whole
    // job, then stops every rank.
    std::unique_ptr<StreamOutbox> outbox;
    std::unique_ptr<StreamMerge> merge;
    if (rankLines) {
      outbox =
          std::make_unique<StreamOutbox>(output, ranks->rank(), ranks->ranks(),
                                         StreamMerge::creditQuantum(mergeBudget, ranks->ranks()));
      if (leads) {
        const std::uint64_t root = outbox->newStream();
        output.beginStream(output.root(), root);
        merge = std::make_unique<StreamMerge>(mergeBudget, ranks->ranks(), root);
      } else {
        // Work comes from elsewhere, each task in a stream of its own.
        std::string none;
        output.finish(output.root(), none);
      }
    }
    RankLink::Side side{queue,
                        [&](SearchTask task) {
                          if (prepare) prepare(task);
                          if (rankLines)
                            segment = output.append(task.stream);
                          else
                            segment =
                                segment == nullptr ? output.root() : output.insertAfter(segment);
                          task.output = segment;
                          queue.add(std::move(task));
                        },
                        [&] { return countsOf(workers); }, outbox.get(), merge.get()};
    checkpoints.collectWith([&](std::vector<SearchTask>& pending, SearchCounts& counts) {
      return ranks->collect(side, pending, counts);
    });
    std::vector<std::string> batch;
    auto lastFlush = std::chrono::steady_clock::now();
    while (true) {
      // A thread that failed stopped this rank's search, which then neither
      // gives work nor runs out of it: the job ends with its failure.
      if (pool.failed()) break;
      if (leads && pendingSignal() != 0) {
        if (checkpoints.active() && checkpoints.problem().empty())
          checkpoints.writeNow(queue, workers);
        ranks->stopAll(side);
        break;
      }
      const std::uint64_t traffic = side.traffic;
      if (!ranks->trade(side)) break;
      if (merge) {
        merge->take(batch);
        // After a signal not another chunk: mpirun kills a rank a second
        // after it passes the signal on, and a batch can be many megabytes
        // for a slow disk. What was written stays the first lines; nothing
        // is written after this.
        for (const std::string& chunk : batch) {
          if (pendingSignal() != 0) break;
          lines.write(chunk);
        }
        if (!batch.empty()) flushSinks();
        // Written chunks are buffers again: for this rank's threads first,
        // then for the chunks that come from the other ranks.
        output.reuse(batch);
        merge->recycle(batch);
        if (sequenceFile != nullptr && sequenceFile->failed()) {
          outcome.failedSink = sequenceFile;
          ranks->stopAll(side);
          break;
        }
      }
      if (rankLines) {
        // The thread of this rank's head segment hands over what it holds
        // every 50 ms, so that lines reach the leader's files soon.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastFlush >= std::chrono::milliseconds(50)) {
          if (leads) flushSinks();
          shared.attention.fetch_or(wantFlush);
          lastFlush = now;
        }
      }
      // The job's progress line is the leader's; the others report to it.
      if (shared.progress != nullptr) {
        if (leads) shared.progress->setElsewhere(ranks->othersProgress());
        shared.progress->tick();
      }
      if (leads && !checkpoints.tick(queue, workers)) {
        ranks->stopAll(side);
        break;
      }
      // A quiet round waits 50 us: every hand-over of work between ranks
      // passes a few such rounds, and on runs of a fraction of a second a
      // longer wait (500 us) cost a tenth of the search.
      if (side.traffic == traffic) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    checkpoints.collectWith({});
    pool.stop();
    queue.finish();
    pool.join();
    target.clear();
    if (merge) {
      flushSinks();
      if (outcome.failedSink == nullptr && sequenceFile != nullptr && sequenceFile->failed())
        outcome.failedSink = sequenceFile;
    }
    outcome.signal = pendingSignal();
    return;
  }
  OutputPump pump(output, lines, console, sequenceFile, shared.attention, shared.lines);
  outcome.failedSink = pump.run([&] {
    if (shared.progress != nullptr) shared.progress->tick();
    if (limits.stop != nullptr && limits.stop->load(std::memory_order_relaxed)) {
      outcome.stopRequested = true;
      return false;
    }
    return checkpoints.tick(queue, workers);
  });
  const bool atSignal =
      checkpoints.active() && checkpoints.problem().empty() && pendingSignal() != 0;
  if (atSignal) checkpoints.writeNow(queue, workers);
  if (outcome.failedSink != nullptr || pendingSignal() != 0 || !checkpoints.problem().empty() ||
      outcome.stopRequested || (shared.attention.load() & stopNow))
    pool.stop();
  pool.join();
  target.clear();
  // A signal that came as the last task ended found nothing to pause: the
  // state is written now, so that the last checkpoint holds the count the
  // run tells.
  if (atSignal && checkpoints.ended()) checkpoints.writeEnded(workers);
  const OutputSink* drained = pump.drain(outcome.failedSink != nullptr);
  if (outcome.failedSink == nullptr) outcome.failedSink = drained;
  outcome.signal = pendingSignal();
  outcome.checkpointProblem = checkpoints.problem();
}

// The tables for the subtree of orbit o's smallest element r: the elements
// of the earlier orbits left out, those of orbit o required, and every atom
// counted by how many of them it holds.
void keepOrbit(SearchTables& tables, const Group& group, const ElementOrbits& orbits,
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
}

// The masks of the tables, after the available or required elements
// changed.
void rebuildMasks(SearchTables& tables) {
  if (tables.words <= mostCountWords) tables.buildClosingMasks();
  if (tables.crossRows > 0) tables.buildCrossPairs();
}

void restrictToOrbit(SearchTables& tables, const Group& group, const ElementOrbits& orbits,
                     std::int32_t o) {
  keepOrbit(tables, group, orbits, o);
  rebuildMasks(tables);
}

// A subtree of a search by orbits (see OrbitTally and StabiliserSplit).
// Subtree o below the number of orbits is orbit o's, or for an orbit split
// by its stabiliser that of r alone; the others are the split orbits'
// pieces, over `elements`, with the tasks of the nodes r^a and their child
// `first`.
struct Subtree {
  std::int32_t orbit = 0;
  std::int64_t weight = 0;
  bool alone = false;  // r alone
  bool last = false;   // the piece of the stabiliser's last orbit
  Element first = 0;
  std::vector<Element> elements;
};

// The tables of a subtree. The layer of a count is k * split + j (see
// OrbitTally): orbit o's elements are required, each raising k, but in the
// piece of a stabiliser's last orbit P, whose required elements are P's,
// each raising j and, where P lies in o, k too, from k = 1 for r.
void restrictToSubtree(SearchTables& tables, const Group& group, const ElementOrbits& orbits,
                       const Subtree& subtree, std::int32_t split) {
  keepOrbit(tables, group, orbits, subtree.orbit);
  tables.layerUnit = split;
  const Element r = orbits.smallest[subtree.orbit];
  if (subtree.alone || !subtree.elements.empty()) {
    std::vector<std::uint8_t> keep(static_cast<std::size_t>(group.elementCount()), 0);
    keep[r] = 1;
    for (Element x : subtree.elements) keep[x] = 1;
    std::fill(tables.segmentMask[1].begin(), tables.segmentMask[1].end(), 0);
    for (Element x = 1; x < group.elementCount(); ++x) {
      tables.available[x] = tables.available[x] && keep[x] != 0;
      if (tables.available[x]) tables.segmentMask[1][x >> 6] |= std::uint64_t{1} << (x & 63);
    }
  }
  if (subtree.last) {
    const bool within = orbits.orbitOf[subtree.first] == subtree.orbit;
    std::fill(tables.requiredMask.begin(), tables.requiredMask.end(), 0);
    for (Element x = 1; x < group.elementCount(); ++x) {
      tables.required[x] = x != r && tables.available[x];
      if (tables.required[x]) tables.requiredMask[x >> 6] |= std::uint64_t{1} << (x & 63);
    }
    tables.layerUnit = within ? split + 1 : 1;
    tables.baseLayer = split;
  }
  rebuildMasks(tables);
}

// The atoms r^a z of an orbit split by its stabiliser, z = -ar another
// multiple of r and so a single element of the stabiliser's: the subtree of
// r alone does not hold z, and the piece of z starts at the node r^a z,
// which is no node. Each is counted as that piece would: |O| in the layer of
// its k, its classes from its terms.
void addAtomsOfNoPiece(const Group& group, const ElementOrbits& orbits,
                       const std::vector<StabiliserSplit>& splits, std::int32_t lowerBound,
                       const SearchShared& shared, SearchCounts& counts) {
  const SearchTables& tables = shared.tables;
  const std::size_t split = shared.layerSplit;
  const bool classes = shared.orderClasses || shared.multiplicityClasses;
  SearchCounters beside(shared);
  beside.classes.setLayers(shared.countLayers);
  std::vector<std::int32_t> terms;
  for (std::size_t o = 0; o < splits.size(); ++o) {
    if (splits[o].last.empty() || counts.layerStride == 0) continue;
    const Element r = orbits.smallest[o];
    Element multiple = 0;
    for (std::int32_t a = 1; a < group.order(r); ++a) {
      multiple = group.add(multiple, r);
      const Element z = group.negate(multiple);
      const std::vector<Element>& singles = splits[o].singles;
      if (!std::binary_search(singles.begin(), singles.end(), z)) continue;
      if (a + 1 < lowerBound || a + 1 > tables.upperBound) continue;
      const std::size_t k = orbits.orbitOf[z] == static_cast<std::int32_t>(o) ? 2 : 1;
      const std::size_t at = k * split * counts.layerStride + static_cast<std::size_t>(a) + 1;
      if (counts.lengthCounts.size() <= at) counts.lengthCounts.resize(at + 1, 0);
      counts.lengthCounts[at] += orbits.size[o];
      terms.assign(static_cast<std::size_t>(a), r);
      if (shared.index != nullptr) {
        terms.push_back(z);
        const std::size_t block = counts.indexStride;
        const auto i = static_cast<std::size_t>(shared.index->indexOfTerms(terms));
        if (block != 0) {
          if (counts.indexCounts.size() < (i + 1) * block)
            counts.indexCounts.resize((i + 1) * block, 0);
          counts.indexCounts[i * block + at] += orbits.size[o];
        }
      }
      if (!classes) continue;
      terms.assign(static_cast<std::size_t>(a - 1), r);
      beside.classes.setWeight(orbits.size[o]);
      beside.classes.setLayer(static_cast<std::uint32_t>(k * split));
      beside.classes.countTerms(terms.data(), terms.size(), r, z, tables.orderIndex.data());
    }
  }
  if (beside.classes.overflowKeyCount() == 0) return;
  counts.classes = ClassTally::merged(counts.classes, beside.classes.overflowTally());
  counts.orders = shared.orderClasses;
  counts.multiplicities = shared.multiplicityClasses;
}

}  // namespace

SearchOutcome runSearch(const Group& group, const Settings& settings, OutputSink* console,
                        OutputSink* sequenceFile, Statistics& statistics,
                        const SearchLimits& limits, const CheckpointPlan* checkpoint,
                        RankLink* ranks, const ProgressReport& progressReport) {
  SearchOutcome outcome;
  const bool display = settings.screenDisplay && console != nullptr;
  const bool writesLines = display || (settings.sequenceOutput && sequenceFile != nullptr);

  // Refuse a search that cannot fit before any of it is allocated: the
  // shared tables and the frames of all threads down to the deepest node
  // may take a quarter of the budget each.
  // Ranks of one job on one host share its budget: a given one is the
  // host's.
  const int hostRanks = ranks != nullptr ? ranks->hostRanks() : 1;
  const std::size_t memory = limits.memory != 0
                                 ? limits.memory / static_cast<std::size_t>(hostRanks)
                                 : defaultMemoryBudget(hostRanks);
  const std::size_t part = partOfAllowance(memory);
  SearchFootprint footprint = searchFootprint(group, settings, writesLines);
  // The leader of ranks that share lines keeps buffers of the lines that
  // come from the others, for the next ones.
  if (writesLines && ranks != nullptr && ranks->leads())
    footprint.lineBuffersShared += StreamMerge::spareChunks * outputChunkRoom;
  requireSearchFits(footprint, memory);

  SearchTables tables(group, settings, writesLines);
  // The class machines, one pair for the run, reserve room for their cap on
  // states at the start: the cap is what their part of the budget holds.
  // An order state takes its row and its content (a value per order place)
  // and its place in the lookup; a run state its row, its side and its
  // runs, a few values.
  const bool anyClasses = settings.orderClassStatistics || settings.multiplicityClassStatistics ||
                          settings.crossNumbers;
  const std::size_t orderInputs = std::max<std::size_t>(tables.divisors.size(), 1);
  const std::size_t perState = 2 * sizeof(std::int32_t) * orderInputs + 100;
  const std::size_t stateLimit =
      limits.classStates != 0
          ? limits.classStates
          : std::clamp<std::size_t>(classPart(memory) / perState, std::size_t{1} << 12,
                                    ClassStates::mostStates);
  const std::size_t outputCap =
      limits.outputCap != 0 ? limits.outputCap : outputPart(memory, waitingOutputCap);
  SearchLimits runLimits = limits;
  runLimits.outputCap = outputCap;
  // Fewer threads than asked for run when only that many fit: their frames
  // within their part, and under a limit on the address space each
  // thread's stack and allocator arena beside the rest. The output is the
  // same on any number.
  const std::size_t rest = footprint.tables + outputCap +
                           (anyClasses ? ClassMoves::reservedBytes(stateLimit, orderInputs) : 0);
  const bool addressSpaceLimited = memoryLimits().addressSpace != 0;
  const int threads =
      threadsThatFit(footprint, memory, rest, searchThreads(settings.threads), addressSpaceLimited);
  // The search threads' arenas, and the main one.
  if (addressSpaceLimited) limitArenas(threads + 1);
  outcome.threads = threads;

  const SearchPath path = choosePath(tables, writesLines);
  // The count paths count cross numbers without classes when no classes
  // are wanted: an atom's cross number needs only the orders of its terms
  // summed, which the path carries as one number. Elsewhere (and over sets
  // of more than two words, whose weights summed would not fit the tally's
  // table) they come from the order classes, which are then followed
  // whether or not their table is printed.
  const bool mayUseOrbits = !limits.plainSearch && mayCountByOrbits(group, settings, writesLines);
  const ElementOrbits orbits = mayUseOrbits ? elementOrbits(group) : ElementOrbits{};
  // Orbits split by a stabiliser (see StabiliserSplit), where counting by
  // orbits applies.
  std::vector<StabiliserSplit> mayCut;
  if (mayUseOrbits && limits.stabilisers) mayCut = stabiliserSplits(group, settings, orbits);
  // The tally of cross numbers has no room for the layers of orbits split
  // by their stabilisers, and the order classes do: where orbits split,
  // the cross numbers come from the classes, and the split search by far
  // outruns the whole orbits' (Z_3^4 with "/C", 0.38 against 0.05 s).
  const bool crossTally = countsCrossNumbersAlone(
      settings, path,
      searchesSplitOrbits(group, settings, writesLines, orbits, footprint.deepest, mayCut));
  const bool orderClasses = settings.orderClassStatistics || (settings.crossNumbers && !crossTally);
  const bool byOrbits =
      mayUseOrbits && countsByOrbits(group, settings, writesLines, orbits, footprint.deepest,
                                     orderClasses || settings.multiplicityClassStatistics);
  if (byOrbits) tables.requiredCount = -1;
  // Orbits split by a stabiliser (see StabiliserSplit); the layers then
  // split into k and j. The groups are small, and so are the tables of all
  // the pieces side by side.
  std::vector<StabiliserSplit> splits;
  std::size_t split = 1;
  if (byOrbits && limits.stabilisers) {
    splits = std::move(mayCut);
    split = layerSplit(splits, footprint.deepest);
  }
  outcome.splitOrbits = splitCount(splits);
  // By orbits, every count is made by layer (see OrbitTally).
  std::size_t countLayers = 1;
  if (byOrbits)
    for (std::int64_t size : orbits.size)
      countLayers = std::max(countLayers, orbitLayers(size, footprint.deepest));
  if (crossTally) {
    // The rows of a node's layer and the two above, as for the lengths.
    tables.crossRows = SearchCounters::rows(countLayers);
    tables.buildCrossPairs();
  }
  const SubsumTranslation translation(tables);
  SearchShared shared(tables, translation);
  shared.display = display;
  shared.lines = writesLines;
  shared.deepest = static_cast<std::size_t>(footprint.deepest);
  shared.orderClasses = orderClasses;
  shared.printOrderClasses = settings.orderClassStatistics;
  shared.crossNumbers = settings.crossNumbers;
  shared.crossTally = crossTally;
  shared.multiplicityClasses = settings.multiplicityClassStatistics;
  shared.runLength = settings.format == OutputFormat::RunLength;
  // The index is asked for over cyclic groups only (the command line
  // refuses it elsewhere), whose elements are their residues.
  std::unique_ptr<CyclicIndex> atomIndex;
  if (settings.request.index && group.rank() <= 1) {
    atomIndex = std::make_unique<CyclicIndex>(group.elementCount());
    shared.index = atomIndex.get();
  }
  shared.path = path;
  shared.fastCount = fastCountInstructions() && !limits.portableCountLoop;
  // The terms the subtree of a child of the root is taken to add for the
  // progress estimate (fewer deeper down, see SearchWorker::childWeight):
  // weighing a node's children as the multisets of this many of their
  // candidates kept the estimate within a few percent of the part of the
  // nodes searched on the groups tried (Z_62 to Z_100, Z_2^7, Z_3^4, Z_4^3,
  // Z_6+Z_12), where children taken as equal lagged by up to half the run.
  shared.growth = std::max(1.0, std::log2(static_cast<double>(tables.size)) - 0.5);
  outcome.path = shared.path;
  outcome.byOrbits = byOrbits;
  outcome.crossTally = crossTally;
  // Growing a frame array copies it, so the frames of all threads together
  // may take a quarter of the memory and never more than half, even mid-copy.
  shared.frameBudget = part / static_cast<std::size_t>(threads);
  shared.classStateLimit = stateLimit;
  // The threads' own tables of class counts together take at most an
  // eighth of the budget, at 32 bytes a key (a slot of 16 at half load);
  // each thread's within 2^20 keys, which keep the counts of most runs on
  // their thread to the end (Z_80 with order classes: 0.7 M on one thread).
  shared.classCountBound =
      limits.classCountBound != 0
          ? limits.classCountBound
          : std::clamp<std::size_t>(memory / 8 / static_cast<std::size_t>(threads) / 32,
                                    std::size_t{1} << 14, std::size_t{1} << 20);
  // A run without classes has machines of one state, that nothing moves.
  shared.classMoves = std::make_shared<ClassMoves>(
      tables.divisors, shared.orderClasses ? tables.orderIndex : tables.noOrders,
      shared.orderClasses, shared.multiplicityClasses,
      shared.orderClasses || shared.multiplicityClasses ? stateLimit : 1);
  shared.classMoves->counts().setRoom(
      classCountRoom(footprint, memory, rest, threads, shared.classCountBound * 32));

  Checkpointer checkpoints(checkpoint != nullptr ? *checkpoint : CheckpointPlan{},
                           checkpoint != nullptr && checkpoint->resume != nullptr
                               ? checkpoint->resume->counts
                               : SearchCounts{});
  const SearchCheckpoint* resume = checkpoint != nullptr ? checkpoint->resume : nullptr;
  auto atomsOf = [byOrbits, split](const SearchCounts& counts) {
    return byOrbits ? OrbitTally::partialAtoms(counts, split) : counts.found;
  };
  checkpoints.countAtomsWith(atomsOf);
  checkpoints.chargeTo(&shared.classMoves->counts());
  outcome.checkpointWritten = resume != nullptr;
  WorkerPool::Workers workers(static_cast<std::size_t>(threads));
  WorkerRelease release;
  // The figures of the progress line, when someone watches them.
  std::unique_ptr<SearchProgress> progress;
  if (progressReport) {
    // Another rank than the leader tells the leader its figures, and only
    // the leader's carry what a checkpoint counted.
    const bool member = ranks != nullptr && !ranks->leads();
    const SearchCounts& carried = checkpoints.carried();
    ProgressReport report = progressReport;
    if (member) report = [ranks](const ProgressFigures& f) { ranks->tellProgress(f); };
    progress =
        std::make_unique<SearchProgress>(workers.size(), shared.attention, std::move(report),
                                         member     ? 0
                                         : byOrbits ? OrbitTally::partialAtoms(carried, split)
                                                    : carried.found,
                                         resume != nullptr);
    shared.progress = progress.get();
  }
  // Every task's part of the whole search, for the progress estimate: in
  // proportion to the estimated sizes of their subtrees, worked out only for
  // a run whose progress is watched. A resumed run shares out what its
  // checkpoint left.
  auto shareOutWork = [&](std::vector<SearchTask>& tasks) {
    const bool countPath = isCountPath(shared.path);
    if (progress && tasks.size() > 1)
      shareOut(tasks, subtreeSizes(tables, translation, tasks, byOrbits ? &orbits.orbitOf : nullptr,
                                   countPath));
    else
      shareOut(tasks);
  };
  // What is counted once the search has ended or stopped: this process's
  // threads and what the checkpoint it resumed from had counted.
  auto finalCounts = [&] {
    SearchCounts counts = checkpoints.carried();
    counts.add(countsOf(workers, true));
    return counts;
  };
  // Shared with other ranks, the leader ends with every rank's counts.
  auto gathered = [&](SearchCounts counts) {
    if (ranks != nullptr) return ranks->gather(counts);
    return counts;
  };
  auto stopped = [&] {
    return outcome.signal != 0 || outcome.failedSink != nullptr ||
           !outcome.checkpointProblem.empty() || outcome.stopRequested;
  };
  auto tell = [&](const SearchCounts& counts) {
    outcome.nodes = counts.nodes + (byOrbits ? 1 : 0);
    for (const auto& w : workers)
      if (w) {
        outcome.overflowAtoms += w->counters.classes.overflowAtoms();
        outcome.classShares += w->counters.classes.shares();
      }
    outcome.partialAtoms = atomsOf(counts);
    // Stopped by a signal, the run tells the count its last checkpoint
    // holds, which a resume goes on from: the threads search on a little
    // after it is taken, and what they count then is not kept.
    if (outcome.signal != 0 && checkpoints.written() && checkpoints.problem().empty())
      outcome.partialAtoms = checkpoints.writtenAtoms();
    outcome.checkpointWritten = outcome.checkpointWritten || checkpoints.written();
    for (const auto& w : workers)
      if (w) outcome.shareDone += w->shareDone();
  };

  // The state at the start, with every task still to search, and at the
  // end; a finished run that is resumed has both already.
  auto keep = [&](const SearchCounts& counts, const std::vector<SearchTask>& pending,
                  bool finished) {
    if (!checkpoints.active() || (resume != nullptr && resume->finished) ||
        checkpoints.write(counts, pending, finished))
      return true;
    outcome.checkpointProblem = checkpoints.problem();
    return false;
  };

  // The end of the run, on the whole tree or by orbits: every thread's and
  // every rank's counts told, the last state kept, and the statistics made
  // of the counts of a search that was not stopped.
  auto finish = [&] {
    SearchCounts counts = gathered(finalCounts());
    if (ranks != nullptr && !ranks->leads()) return outcome;
    tell(counts);
    release.take(workers);
    if (stopped()) return outcome;
    keep(counts, {}, true);
    if (byOrbits) {
      addAtomsOfNoPiece(group, orbits, splits, settings.lowerBound, shared, counts);
      OrbitTally tally(split);
      tally.add(std::move(counts));
      tally.finish(settings.lowerBound, tables.divisors, statistics);
    } else {
      addToStatistics(std::move(counts), tables.divisors, statistics);
    }
    outcome.complete = true;
    return outcome;
  };

  // The checkpoint resumed is checked against the run before any of it is
  // used: its counts as the workers lay theirs out, its tasks as the
  // subtrees of this search.
  auto checkResume = [&](std::int32_t subtreeCount) {
    if (resume == nullptr) return;
    CheckpointShape shape;
    shape.group = &group;
    shape.elements = tables.size;
    shape.words = static_cast<std::size_t>(tables.words);
    shape.deepest = footprint.deepest;
    shape.subtrees = subtreeCount;
    shape.rowLength = SearchCounters::rowLength(tables);
    shape.rows = SearchCounters::rows(shared.countLayers);
    shape.orders = shared.orderClasses;
    shape.multiplicities = shared.multiplicityClasses;
    shape.orderPlaces = tables.divisors.size();
    shape.layers = shared.countLayers;
    shape.crossRows = crossTally ? tables.crossRows : 0;
    shape.index = shared.index != nullptr;
    checkpoints.refuseMisfit(*resume, shape);
  };

  // The work still to do: every root, or what the checkpoint left.
  std::vector<SearchTask> work;
  if (resume != nullptr) {
    if (!byOrbits) checkResume(-1);
    work = resume->pending;
  }

  if (!byOrbits) {
    if (resume == nullptr) work.resize(1);
    shareOutWork(work);
    if (!keep(checkpoints.carried(), work, false)) return outcome;
    if (ranks != nullptr && !ranks->leads()) work.clear();
    if (!work.empty() || ranks != nullptr)
      runTasks(shared, workers, std::move(work), settings, console, sequenceFile, runLimits,
               checkpoints, outcome, ranks);
    return finish();
  }

  // One subtree per orbit, each that of the orbit's smallest element r, on
  // the same workers; each count is weighed by the orbit's size as it is
  // made, and divided by its layer once all are in. The root is counted
  // once, by the tally. Where the tables of every subtree fit side by side,
  // orbits whose r has a stabiliser with a large orbit are split further
  // (see StabiliserSplit).
  std::vector<Subtree> subtrees;
  for (std::size_t o = 0; o < orbits.size.size(); ++o) {
    Subtree t;
    t.orbit = static_cast<std::int32_t>(o);
    t.weight = orbits.size[o];
    subtrees.push_back(t);
  }
  const auto unit = static_cast<std::int32_t>(split);
  for (std::size_t o = 0; o < splits.size(); ++o) {
    const StabiliserSplit& s = splits[o];
    if (s.last.empty()) continue;
    const Element r = orbits.smallest[o];
    subtrees[o].alone = true;
    // Each single element q: the sequences r^a q ... over r, q and what
    // follows q; the last orbit P: r^a p ... over r and P.
    for (std::size_t i = 0; i <= s.singles.size(); ++i) {
      Subtree t;
      t.orbit = static_cast<std::int32_t>(o);
      t.first = i < s.singles.size() ? s.singles[i] : s.last[0];
      t.elements.push_back(r);
      for (std::size_t l = i; l < s.singles.size(); ++l) t.elements.push_back(s.singles[l]);
      t.elements.insert(t.elements.end(), s.last.begin(), s.last.end());
      if (i < s.singles.size()) {
        t.weight = orbits.size[o];
      } else {
        t.weight = orbits.size[o] * static_cast<std::int64_t>(s.last.size());
        t.last = true;
      }
      subtrees.push_back(std::move(t));
    }
  }
  countLayers = splitLayers(splits, orbits, footprint.deepest);
  shared.countLayers = countLayers;
  shared.layerSplit = split;
  checkResume(static_cast<std::int32_t>(subtrees.size()));
  auto rootOf = [&](std::int32_t o) {
    const Element r = orbits.smallest[o];
    SearchTask root;
    root.resume = true;
    root.single = true;
    root.firstCandidate = r;
    root.candidates = static_cast<unsigned __int128>(1) << (r & 127);
    root.segment = 1;
    root.cursor = r;
    root.orbit = o;
    return root;
  };
  // The single child q of the node r^a: the node's negated subsums are
  // -r, -2r, ..., -ar.
  auto childOfPowers = [&](Element r, std::int32_t a, Element q, std::int32_t subtree) {
    SearchTask task = rootOf(0);
    task.prefix.assign(static_cast<std::size_t>(a), r);
    task.excludedBits.assign(static_cast<std::size_t>(tables.words), 0);
    Element multiple = 0;
    for (std::int32_t b = 1; b <= a; ++b) {
      multiple = group.add(multiple, r);
      const Element minus = group.negate(multiple);
      task.excludedBits[static_cast<std::size_t>(minus >> 6)] |= std::uint64_t{1} << (minus & 63);
    }
    task.firstCandidate = q;
    task.candidates = static_cast<unsigned __int128>(1) << (q & 127);
    task.cursor = q;
    task.orbit = subtree;
    return task;
  };
  std::vector<std::int32_t> searched;  // the subtrees with an atom to find
  for (std::int32_t o = 0; o < static_cast<std::int32_t>(subtrees.size()); ++o)
    if (group.isAvailable(orbits.smallest[subtrees[o].orbit]) && tables.upperBound >= 2)
      searched.push_back(o);
  if (resume == nullptr)
    for (std::int32_t o : searched) {
      const Subtree& t = subtrees[static_cast<std::size_t>(o)];
      if (o < static_cast<std::int32_t>(orbits.size.size())) {
        work.push_back(rootOf(o));
        continue;
      }
      const Element r = orbits.smallest[t.orbit];
      for (std::int32_t a = 1; a < group.order(r) && a + 2 <= tables.upperBound; ++a)
        work.push_back(childOfPowers(r, a, t.first, o));
    }
  for (const SearchTask& t : work)
    if (t.orbit < 0 || t.orbit >= static_cast<std::int32_t>(subtrees.size()))
      throw RunException("The checkpoint's tasks do not fit this search.");
  // Every rank holds the tables of every subtree, for the tasks it may be
  // given; one process, those its tasks need.
  std::vector<std::unique_ptr<SearchTables>> own(subtrees.size());
  auto tablesOf = [&](std::int32_t o) {
    auto& mine = own[static_cast<std::size_t>(o)];
    if (!mine) {
      mine = std::make_unique<SearchTables>(tables);
      restrictToSubtree(*mine, group, orbits, subtrees[static_cast<std::size_t>(o)], unit);
    }
    return mine.get();
  };
  auto prepare = [&](SearchTask& t) {
    if (t.orbit < 0 || t.orbit >= static_cast<std::int32_t>(subtrees.size()))
      throw RunException("A task from another rank does not fit this search.");
    t.tables = tablesOf(t.orbit);
    t.weight = subtrees[static_cast<std::size_t>(t.orbit)].weight;
  };
  const bool sideBySide =
      ranks != nullptr || split > 1 || footprint.tables * searched.size() <= part / 16;
  if (sideBySide)
    for (SearchTask& t : work) prepare(t);
  else
    for (SearchTask& t : work) t.weight = subtrees[static_cast<std::size_t>(t.orbit)].weight;
  shareOutWork(work);
  if (!keep(checkpoints.carried(), work, false)) return outcome;

  if (ranks != nullptr) {
    // Shared with other ranks: a task may come from any of them.
    if (!ranks->leads()) work.clear();
    for (std::int32_t o : searched) tablesOf(o);
    runTasks(shared, workers, std::move(work), settings, console, sequenceFile, runLimits,
             checkpoints, outcome, ranks, prepare);
  } else if (work.empty()) {
    // Nothing available, or nothing left: no atom to find, and the root
    // alone is counted.
  } else if (sideBySide) {
    // Every subtree in one search, each task with its subtree's tables, so
    // that the threads share out the work of all of them. The copies are
    // whole tables, so only where all of them together are small beside
    // what the run may use.
    runTasks(shared, workers, std::move(work), settings, console, sequenceFile, runLimits,
             checkpoints, outcome);
  } else {
    // Too large to copy the tables for every orbit: one orbit at a time, in
    // the order of the orbits; the later ones wait in the checkpoints.
    std::stable_sort(work.begin(), work.end(),
                     [](const SearchTask& a, const SearchTask& b) { return a.orbit < b.orbit; });
    for (std::size_t begin = 0; begin < work.size();) {
      std::size_t end = begin;
      while (end < work.size() && work[end].orbit == work[begin].orbit) ++end;
      restrictToOrbit(tables, group, orbits, work[begin].orbit);
      std::vector<SearchTask> tasks(work.begin() + static_cast<std::ptrdiff_t>(begin),
                                    work.begin() + static_cast<std::ptrdiff_t>(end));
      checkpoints.setLater(
          std::vector<SearchTask>(work.begin() + static_cast<std::ptrdiff_t>(end), work.end()));
      runTasks(shared, workers, std::move(tasks), settings, console, sequenceFile, runLimits,
               checkpoints, outcome);
      if (stopped()) break;
      begin = end;
    }
    checkpoints.setLater({});
  }
  return finish();
}

}  // namespace vandric
