#include "runtime/run_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "base/exception.h"
#include "checkpoints/checkpointer.h"
#include "engine/search_counts.h"
#include "engine/search_progress.h"
#include "engine/search_tables.h"
#include "engine/search_worker.h"
#include "engine/subsum_translation.h"
#include "engine/subtree_estimate.h"
#include "engine/work_queue.h"
#include "group/element_orbits.h"
#include "output/ordered_output.h"
#include "output/sequence_line_writer.h"
#include "output/stream_merge.h"
#include "output/stream_outbox.h"
#include "plan/orbit_plan.h"
#include "plan/search_memory.h"
#include "runtime/interrupts.h"
#include "runtime/output_pump.h"
#include "runtime/rank_link.h"
#include "runtime/worker_pool.h"

namespace vandric {

namespace {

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

// Runs the tasks' subtrees on the workers' threads while this thread
// writes the output in order, and the checkpoints that are due.
class TaskRunner {
 public:
  TaskRunner(SearchShared& shared, WorkerPool::Workers& workers, const Settings& settings,
             OutputSink* console, OutputSink* sequenceFile, const SearchLimits& limits,
             Checkpointer& checkpoints, SearchOutcome& outcome, RankLink* ranks,
             const std::function<void(SearchTask&)>& prepare)
      : shared_(shared),
        workers_(workers),
        console_(console),
        sequenceFile_(sequenceFile),
        limits_(limits),
        checkpoints_(checkpoints),
        outcome_(outcome),
        ranks_(ranks),
        prepare_(prepare),
        cap_(std::max<std::size_t>(limits.outputCap, 1)),
        rankLines_(ranks != nullptr && shared.lines),
        leads_(ranks == nullptr || ranks->leads()),
        mergeBudget_(std::max<std::size_t>(cap_ / 2, 1)),
        output_(rankLines_ && leads_ ? mergeBudget_ : cap_),
        queue_(shared.attention, shared.tables.rank, static_cast<int>(workers.size())),
        lines_(shared.display ? console : nullptr, settings.sequenceOutput ? sequenceFile : nullptr,
               shared.display, settings.displayDepth) {}

  void run(std::vector<SearchTask> roots) {
    const int threads = static_cast<int>(workers_.size());
    shared_.output = &output_;
    // A checkpoint pauses the threads through the queue, and other ranks
    // take work from it, even from a single thread.
    shared_.queue = threads > 1 || checkpoints_.active() || ranks_ != nullptr ? &queue_ : nullptr;
    shared_.attention.store(0);
    // The roots' subtrees follow one another in the output, as in the tree.
    for (SearchTask& root : roots) {
      segment_ = segment_ == nullptr ? output_.root() : output_.insertAfter(segment_);
      root.output = segment_;
      queue_.add(std::move(root));
    }
    // The threads search while this one writes their output in order. With
    // checkpoints, a signal only stops the search here, once a last
    // checkpoint holds everything the threads have done.
    if (ranks_ != nullptr) queue_.supplyFromElsewhere();
    WorkerPool pool(shared_, queue_, output_, workers_);
    outcome_.threads = std::min(outcome_.threads, static_cast<int>(pool.size()));
    InterruptTarget target(&shared_.attention, checkpoints_.active() || ranks_ != nullptr
                                                   ? 0u
                                                   : std::uint32_t{stopNow});
    if (ranks_ != nullptr)
      tradeWithRanks(pool, target);
    else
      writeInOrder(pool, target);
  }

 private:
  void flushSinks() {
    if (console_ != nullptr) console_->flush();
    if (sequenceFile_ != nullptr) sequenceFile_->flush();
  }

  // Shared with other ranks: this thread trades tasks with them until
  // every rank has run out of work, and lines, until the leader has
  // written them all. Only the leader heeds a signal (every rank gets it
  // from the job's launcher): it keeps the last checkpoint of the whole
  // job, then stops every rank.
  void tradeWithRanks(WorkerPool& pool, InterruptTarget& target) {
    std::unique_ptr<StreamOutbox> outbox;
    std::unique_ptr<StreamMerge> merge;
    if (rankLines_) {
      outbox =
          std::make_unique<StreamOutbox>(output_, ranks_->rank(), ranks_->ranks(),
                                         StreamMerge::creditQuantum(mergeBudget_, ranks_->ranks()));
      if (leads_) {
        const std::uint64_t root = outbox->newStream();
        output_.beginStream(output_.root(), root);
        merge = std::make_unique<StreamMerge>(mergeBudget_, ranks_->ranks(), root);
      } else {
        // Work comes from elsewhere, each task in a stream of its own.
        std::string none;
        output_.finish(output_.root(), none);
      }
    }
    RankLink::Side side{queue_,
                        [&](SearchTask task) {
                          if (prepare_) prepare_(task);
                          if (rankLines_)
                            segment_ = output_.append(task.stream);
                          else
                            segment_ = segment_ == nullptr ? output_.root()
                                                           : output_.insertAfter(segment_);
                          task.output = segment_;
                          queue_.add(std::move(task));
                        },
                        [&] { return countsOf(workers_); }, outbox.get(), merge.get()};
    checkpoints_.collectWith([&](std::vector<SearchTask>& pending, SearchCounts& counts) {
      return ranks_->collect(side, pending, counts);
    });
    std::vector<std::string> batch;
    auto lastFlush = std::chrono::steady_clock::now();
    while (true) {
      // A thread that failed stopped this rank's search, which then neither
      // gives work nor runs out of it: the job ends with its failure.
      if (pool.failed()) break;
      if (leads_ && pendingSignal() != 0) {
        if (checkpoints_.active() && checkpoints_.problem().empty())
          checkpoints_.writeNow(queue_, workers_);
        ranks_->stopAll(side);
        break;
      }
      const std::uint64_t traffic = side.traffic;
      if (!ranks_->trade(side)) break;
      if (merge) {
        merge->take(batch);
        // After a signal not another chunk: mpirun kills a rank a second
        // after it passes the signal on, and a batch can be many megabytes
        // for a slow disk. What was written stays the first lines; nothing
        // is written after this.
        for (const std::string& chunk : batch) {
          if (pendingSignal() != 0) break;
          lines_.write(chunk);
        }
        if (!batch.empty()) flushSinks();
        // Written chunks are buffers again: for this rank's threads first,
        // then for the chunks that come from the other ranks.
        output_.reuse(batch);
        merge->recycle(batch);
        if (sequenceFile_ != nullptr && sequenceFile_->failed()) {
          outcome_.failedSink = sequenceFile_;
          ranks_->stopAll(side);
          break;
        }
      }
      if (rankLines_) {
        // The thread of this rank's head segment hands over what it holds
        // every 50 ms, so that lines reach the leader's files soon.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastFlush >= std::chrono::milliseconds(50)) {
          if (leads_) flushSinks();
          shared_.attention.fetch_or(wantFlush);
          lastFlush = now;
        }
      }
      // The job's progress line is the leader's; the others report to it.
      if (shared_.progress != nullptr) {
        if (leads_) shared_.progress->setElsewhere(ranks_->othersProgress());
        shared_.progress->tick();
      }
      if (leads_ && !checkpoints_.tick(queue_, workers_)) {
        ranks_->stopAll(side);
        break;
      }
      // A quiet round waits 50 us: every hand-over of work between ranks
      // passes a few such rounds, and on runs of a fraction of a second a
      // longer wait (500 us) cost a tenth of the search.
      if (side.traffic == traffic) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    checkpoints_.collectWith({});
    pool.stop();
    queue_.finish();
    pool.join();
    target.clear();
    if (merge) {
      flushSinks();
      if (outcome_.failedSink == nullptr && sequenceFile_ != nullptr && sequenceFile_->failed())
        outcome_.failedSink = sequenceFile_;
    }
    outcome_.signal = pendingSignal();
  }

  // One process: its threads' output written in order as it comes.
  void writeInOrder(WorkerPool& pool, InterruptTarget& target) {
    OutputPump pump(output_, lines_, console_, sequenceFile_, shared_.attention, shared_.lines);
    outcome_.failedSink = pump.run([&] {
      if (shared_.progress != nullptr) shared_.progress->tick();
      if (limits_.stop != nullptr && limits_.stop->load(std::memory_order_relaxed)) {
        outcome_.stopRequested = true;
        return false;
      }
      return checkpoints_.tick(queue_, workers_);
    });
    const bool atSignal =
        checkpoints_.active() && checkpoints_.problem().empty() && pendingSignal() != 0;
    if (atSignal) checkpoints_.writeNow(queue_, workers_);
    if (outcome_.failedSink != nullptr || pendingSignal() != 0 || !checkpoints_.problem().empty() ||
        outcome_.stopRequested || (shared_.attention.load() & stopNow))
      pool.stop();
    pool.join();
    target.clear();
    // A signal that came as the last task ended found nothing to pause: the
    // state is written now, so that the last checkpoint holds the count the
    // run tells.
    if (atSignal && checkpoints_.ended()) checkpoints_.writeEnded(workers_);
    const OutputSink* drained = pump.drain(outcome_.failedSink != nullptr);
    if (outcome_.failedSink == nullptr) outcome_.failedSink = drained;
    outcome_.signal = pendingSignal();
    outcome_.checkpointProblem = checkpoints_.problem();
  }

  SearchShared& shared_;
  WorkerPool::Workers& workers_;
  OutputSink* console_;
  OutputSink* sequenceFile_;
  const SearchLimits& limits_;
  Checkpointer& checkpoints_;
  SearchOutcome& outcome_;
  RankLink* ranks_;
  const std::function<void(SearchTask&)>& prepare_;
  const std::size_t cap_;
  // Shared with other ranks, lines wait at the leader in two places, each
  // within half the cap: its own threads' output, and every rank's output
  // that came ahead of its turn.
  const bool rankLines_;
  const bool leads_;
  const std::size_t mergeBudget_;
  OrderedOutput output_;
  WorkQueue queue_;
  SequenceLineWriter lines_;
  OutputSegment* segment_ = nullptr;
};

// The tables for the subtree of orbit o's smallest element r: the elements
// of the earlier orbits left out, those of orbit o required, and every atom
// counted by how many of them it holds.
void keepOrbit(SearchTables& tables, const Group& group, const ElementChoice& elements,
               const ElementOrbits& orbits, std::int32_t o) {
  std::fill(tables.segmentMask[1].begin(), tables.segmentMask[1].end(), 0);
  std::fill(tables.requiredMask.begin(), tables.requiredMask.end(), 0);
  for (Element x = 1; x < group.elementCount(); ++x) {
    const std::int32_t of = orbits.orbitOf[x];
    tables.available[x] = elements.isAvailable(x) && of >= o;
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

void restrictToOrbit(SearchTables& tables, const Group& group, const ElementChoice& elements,
                     const ElementOrbits& orbits, std::int32_t o) {
  keepOrbit(tables, group, elements, orbits, o);
  rebuildMasks(tables);
}

// The tables of a subtree. The layer of a count is k * split + j (see
// OrbitTally): orbit o's elements are required, each raising k, but in the
// piece of a stabiliser's last orbit P, whose required elements are P's,
// each raising j and, where P lies in o, k too, from k = 1 for r.
void restrictToSubtree(SearchTables& tables, const Group& group, const ElementChoice& elements,
                       const ElementOrbits& orbits, const Subtree& subtree, std::int32_t split) {
  keepOrbit(tables, group, elements, orbits, subtree.orbit);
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

// The tables of the run: the group and the settings compiled, counting by
// orbits every atom by its layer, and cross numbers counted alone in the
// rows of a node's layer and the two above, as for the lengths.
SearchTables planTables(const Group& group, const Settings& settings, const RunPlan& plan) {
  SearchTables tables(group, settings, plan.lines);
  if (plan.count.byOrbits()) tables.requiredCount = -1;
  if (plan.count.crossTally) {
    tables.crossRows = SearchCounters::rows(plan.count.countLayers);
    tables.buildCrossPairs();
  }
  return tables;
}

// One run of the search, as its plan says: the tables and what the threads
// share made, then the tasks of the whole tree or of the orbits searched,
// and the one end of the run (finish).
class SearchRun {
 public:
  SearchRun(const Group& group, const Settings& settings, const RunPlan& plan, OutputSink* console,
            OutputSink* sequenceFile, Statistics& statistics, const SearchLimits& limits,
            const CheckpointPlan* checkpoint, RankLink* ranks)
      : group_(group),
        settings_(settings),
        plan_(plan),
        console_(console),
        sequenceFile_(sequenceFile),
        statistics_(statistics),
        limits_(limits),
        ranks_(ranks),
        resume_(checkpoint != nullptr ? checkpoint->resume : nullptr),
        tables_(planTables(group, settings, plan)),
        translation_(tables_),
        shared_(tables_, translation_),
        checkpoints_(checkpoint != nullptr ? *checkpoint : CheckpointPlan{},
                     runIdentity(plan.count),
                     resume_ != nullptr ? resume_->counts : SearchCounts{}),
        workers_(static_cast<std::size_t>(plan.threads)) {
    limits_.outputCap = plan.outputCap;
    outcome_.threads = plan.threads;
    outcome_.path = plan.count.path;
    outcome_.byOrbits = plan.count.byOrbits();
    outcome_.crossTally = plan.count.crossTally;
    outcome_.splitOrbits = plan.count.splitOrbits;
    outcome_.checkpointWritten = resume_ != nullptr;
    shareTables();
    checkpoints_.countAtomsWith([this](const SearchCounts& counts) { return atomsOf(counts); });
    checkpoints_.chargeTo(&shared_.classMoves->counts());
    if (ranks_ != nullptr) ranks_->chargeCountsTo(&shared_.classMoves->counts());
  }

  // The checkpoints count atoms through this object: it stays where it is.
  SearchRun(const SearchRun&) = delete;
  SearchRun& operator=(const SearchRun&) = delete;

  SearchOutcome run(const ProgressReport& progressReport) {
    watchProgress(progressReport);
    if (plan_.count.byOrbits()) return searchByOrbits();
    return searchWholeTree();
  }

 private:
  // What the threads share, as the plan has it.
  void shareTables() {
    const CountPlan& count = plan_.count;
    shared_.display = plan_.display;
    shared_.lines = plan_.lines;
    shared_.deepest = static_cast<std::size_t>(count.deepest);
    shared_.orderClasses = count.followsOrderClasses;
    shared_.printOrderClasses = count.orderClasses;
    shared_.crossNumbers = count.crossNumbers;
    shared_.crossTally = count.crossTally;
    shared_.multiplicityClasses = count.multiplicityClasses;
    shared_.runLength = settings_.format == OutputFormat::RunLength;
    if (count.index) {
      atomIndex_ = std::make_unique<CyclicIndex>(group_.elementCount());
      shared_.index = atomIndex_.get();
    }
    shared_.path = count.path;
    shared_.fastCount = plan_.fastCount;
    // The terms the subtree of a child of the root is taken to add for the
    // progress estimate (fewer deeper down, see SearchWorker::childWeight):
    // weighing a node's children as the multisets of this many of their
    // candidates kept the estimate within a few percent of the part of the
    // nodes searched on the groups tried (Z_62 to Z_100, Z_2^7, Z_3^4,
    // Z_4^3, Z_6+Z_12), where children taken as equal lagged by up to half
    // the run.
    shared_.growth = std::max(1.0, std::log2(static_cast<double>(tables_.size)) - 0.5);
    shared_.frameBudget = plan_.frameBudget;
    shared_.classStateLimit = plan_.classStateLimit;
    shared_.classCountBound = plan_.classCountBound;
    shared_.countLayers = count.countLayers;
    shared_.layerSplit = count.layerSplit;
    // A run without classes has machines of one state, that nothing moves.
    const bool classes = shared_.orderClasses || shared_.multiplicityClasses;
    shared_.classMoves = std::make_shared<ClassMoves>(
        tables_.divisors, shared_.orderClasses ? tables_.orderIndex : tables_.noOrders,
        shared_.orderClasses, shared_.multiplicityClasses, classes ? plan_.classStateLimit : 1);
    shared_.classMoves->counts().setRoom(plan_.classCountRoom);
  }

  std::uint64_t atomsOf(const SearchCounts& counts) const {
    return plan_.count.byOrbits() ? OrbitTally::partialAtoms(counts, plan_.count.layerSplit)
                                  : counts.found;
  }

  // The figures of the progress line, when someone watches them.
  void watchProgress(const ProgressReport& progressReport) {
    if (!progressReport) return;
    // Another rank than the leader tells the leader its figures, and only
    // the leader's carry what a checkpoint counted.
    const bool member = ranks_ != nullptr && !ranks_->leads();
    ProgressReport report = progressReport;
    RankLink* ranks = ranks_;
    if (member) report = [ranks](const ProgressFigures& f) { ranks->tellProgress(f); };
    progress_ = std::make_unique<SearchProgress>(
        workers_.size(), shared_.attention, std::move(report),
        member ? 0 : atomsOf(checkpoints_.carried()), resume_ != nullptr);
    shared_.progress = progress_.get();
  }

  // Every task's part of the whole search, for the progress estimate: in
  // proportion to the estimated sizes of their subtrees, worked out only
  // for a run whose progress is watched. A resumed run shares out what its
  // checkpoint left.
  void shareOutWork(std::vector<SearchTask>& tasks) {
    if (progress_ && tasks.size() > 1)
      shareOut(tasks, subtreeSizes(tables_, translation_, tasks,
                                   plan_.count.byOrbits() ? &plan_.orbits.orbitOf : nullptr,
                                   isCountPath(plan_.count.path)));
    else
      shareOut(tasks);
  }

  void runTasks(std::vector<SearchTask> tasks, RankLink* ranks = nullptr,
                const std::function<void(SearchTask&)>& prepare = {}) {
    TaskRunner(shared_, workers_, settings_, console_, sequenceFile_, limits_, checkpoints_,
               outcome_, ranks, prepare)
        .run(std::move(tasks));
  }

  bool stopped() const {
    return outcome_.signal != 0 || outcome_.failedSink != nullptr ||
           !outcome_.checkpointProblem.empty() || outcome_.stopRequested;
  }

  // What the run tells of the counts it ends with.
  void tell(const SearchCounts& counts) {
    outcome_.nodes = counts.nodes + (plan_.count.byOrbits() ? 1 : 0);
    for (const auto& w : workers_)
      if (w) {
        outcome_.overflowAtoms += w->counters.classes.overflowAtoms();
        outcome_.classShares += w->counters.classes.shares();
      }
    outcome_.partialAtoms = atomsOf(counts);
    // Stopped by a signal, the run tells the count its last checkpoint
    // holds, which a resume goes on from: the threads search on a little
    // after it is taken, and what they count then is not kept.
    if (outcome_.signal != 0 && checkpoints_.written() && checkpoints_.problem().empty())
      outcome_.partialAtoms = checkpoints_.writtenAtoms();
    outcome_.checkpointWritten = outcome_.checkpointWritten || checkpoints_.written();
    for (const auto& w : workers_)
      if (w) outcome_.shareDone += w->shareDone();
  }

  // The state at the start, with every task still to search, and at the
  // end; a finished run that is resumed has both already.
  bool keep(const SearchCounts& counts, const std::vector<SearchTask>& pending, bool finished) {
    if (!checkpoints_.active() || (resume_ != nullptr && resume_->finished) ||
        checkpoints_.write(counts, pending, finished))
      return true;
    outcome_.checkpointProblem = checkpoints_.problem();
    return false;
  }

  // The end of the run, on the whole tree or by orbits: every thread's and
  // every rank's counts told (this process's threads and what the
  // checkpoint it resumed from had counted; shared with other ranks, the
  // leader ends with every rank's), the last state kept, and the statistics
  // made of the counts of a search that was not stopped.
  SearchOutcome finish() {
    SearchCounts counts = checkpoints_.carried();
    counts.add(countsOf(workers_, true));
    if (ranks_ != nullptr) counts = ranks_->gather(std::move(counts));
    if (ranks_ != nullptr && !ranks_->leads()) return outcome_;
    tell(counts);
    release_.take(workers_);
    if (stopped()) return outcome_;
    keep(counts, {}, true);
    if (plan_.count.byOrbits()) {
      addAtomsOfNoPiece(group_, plan_.orbits, plan_.splits, settings_.lowerBound, shared_, counts);
      OrbitTally tally(plan_.count.layerSplit);
      tally.add(std::move(counts));
      tally.finish(settings_.lowerBound, tables_.divisors, statistics_);
    } else {
      addToStatistics(std::move(counts), tables_.divisors, statistics_);
    }
    outcome_.complete = true;
    return outcome_;
  }

  // The checkpoint resumed is checked against the run before any of it is
  // used: its counts as the workers lay theirs out, its tasks as the
  // subtrees of this search.
  void checkResume() {
    if (resume_ == nullptr) return;
    CheckpointShape shape;
    shape.group = &group_;
    shape.elements = tables_.size;
    shape.words = static_cast<std::size_t>(tables_.words);
    shape.deepest = plan_.count.deepest;
    shape.subtrees = plan_.count.subtrees;
    shape.rowLength = SearchCounters::rowLength(tables_);
    shape.rows = SearchCounters::rows(plan_.count.countLayers);
    shape.orders = shared_.orderClasses;
    shape.multiplicities = shared_.multiplicityClasses;
    shape.orderPlaces = tables_.divisors.size();
    shape.layers = plan_.count.countLayers;
    shape.crossRows = plan_.count.crossTally ? tables_.crossRows : 0;
    shape.index = shared_.index != nullptr;
    checkpoints_.refuseMisfit(*resume_, shape);
  }

  // The work still to do: the root, or what the checkpoint left.
  SearchOutcome searchWholeTree() {
    std::vector<SearchTask> work;
    checkResume();
    if (resume_ != nullptr)
      work = resume_->pending;
    else
      work.resize(1);
    shareOutWork(work);
    if (!keep(checkpoints_.carried(), work, false)) return outcome_;
    if (ranks_ != nullptr && !ranks_->leads()) work.clear();
    if (!work.empty() || ranks_ != nullptr) runTasks(std::move(work), ranks_);
    return finish();
  }

  SearchTask rootOf(std::int32_t o) const {
    const Element r = plan_.orbits.smallest[o];
    SearchTask root;
    root.resume = true;
    root.single = true;
    root.firstCandidate = r;
    root.candidates = static_cast<unsigned __int128>(1) << (r & 127);
    root.segment = 1;
    root.cursor = r;
    root.orbit = o;
    return root;
  }

  // The single child q of the node r^a: the node's negated subsums are
  // -r, -2r, ..., -ar.
  SearchTask childOfPowers(Element r, std::int32_t a, Element q, std::int32_t subtree) const {
    SearchTask task = rootOf(0);
    task.prefix.assign(static_cast<std::size_t>(a), r);
    task.excludedBits.assign(static_cast<std::size_t>(tables_.words), 0);
    Element multiple = 0;
    for (std::int32_t b = 1; b <= a; ++b) {
      multiple = group_.add(multiple, r);
      const Element minus = group_.negate(multiple);
      task.excludedBits[static_cast<std::size_t>(minus >> 6)] |= std::uint64_t{1} << (minus & 63);
    }
    task.firstCandidate = q;
    task.candidates = static_cast<unsigned __int128>(1) << (q & 127);
    task.cursor = q;
    task.orbit = subtree;
    return task;
  }

  // The tasks of every subtree with an atom to find: an orbit's root, and
  // for the pieces of a split orbit the children of the nodes r^a.
  std::vector<SearchTask> orbitTasks() const {
    std::vector<SearchTask> work;
    for (std::int32_t o : plan_.searched) {
      const Subtree& t = plan_.subtrees[static_cast<std::size_t>(o)];
      if (o < static_cast<std::int32_t>(plan_.orbits.size.size())) {
        work.push_back(rootOf(o));
        continue;
      }
      const Element r = plan_.orbits.smallest[t.orbit];
      for (std::int32_t a = 1; a < group_.order(r) && a + 2 <= tables_.upperBound; ++a)
        work.push_back(childOfPowers(r, a, t.first, o));
    }
    return work;
  }

  // The tables of a subtree, made when first asked for.
  SearchTables* tablesOf(std::int32_t o) {
    auto& mine = own_[static_cast<std::size_t>(o)];
    if (!mine) {
      mine = std::make_unique<SearchTables>(tables_);
      restrictToSubtree(*mine, group_, settings_.elements(), plan_.orbits,
                        plan_.subtrees[static_cast<std::size_t>(o)],
                        static_cast<std::int32_t>(plan_.count.layerSplit));
    }
    return mine.get();
  }

  void prepare(SearchTask& t) {
    if (t.orbit < 0 || t.orbit >= plan_.count.subtrees)
      throw RunException("A task from another rank does not fit this search.");
    t.tables = tablesOf(t.orbit);
    t.weight = plan_.subtrees[static_cast<std::size_t>(t.orbit)].weight;
  }

  // One subtree per orbit, each that of the orbit's smallest element r, on
  // the same workers; each count is weighed by the orbit's size as it is
  // made, and divided by its layer once all are in. The root is counted
  // once, by the tally. Orbits whose r has a stabiliser with a large orbit
  // are split further (see StabiliserSplit).
  SearchOutcome searchByOrbits() {
    checkResume();
    std::vector<SearchTask> work = resume_ != nullptr ? resume_->pending : orbitTasks();
    for (const SearchTask& t : work)
      if (t.orbit < 0 || t.orbit >= plan_.count.subtrees)
        throw RunException("The checkpoint's tasks do not fit this search.");
    own_.resize(plan_.subtrees.size());
    for (SearchTask& t : work) {
      if (plan_.sideBySide)
        prepare(t);
      else
        t.weight = plan_.subtrees[static_cast<std::size_t>(t.orbit)].weight;
    }
    shareOutWork(work);
    if (!keep(checkpoints_.carried(), work, false)) return outcome_;
    if (ranks_ != nullptr) {
      // Shared with other ranks: a task may come from any of them, so every
      // rank holds the tables of every subtree.
      if (!ranks_->leads()) work.clear();
      for (std::int32_t o : plan_.searched) tablesOf(o);
      runTasks(std::move(work), ranks_, [this](SearchTask& t) { prepare(t); });
    } else if (work.empty()) {
      // Nothing available, or nothing left: no atom to find, and the root
      // alone is counted.
    } else if (plan_.sideBySide) {
      // Every subtree in one search, each task with its subtree's tables, so
      // that the threads share out the work of all of them.
      runTasks(std::move(work));
    } else {
      searchOrbitByOrbit(std::move(work));
    }
    return finish();
  }

  // Too large to copy the tables for every orbit: one orbit at a time, in
  // the order of the orbits; the later ones wait in the checkpoints.
  void searchOrbitByOrbit(std::vector<SearchTask> work) {
    std::stable_sort(work.begin(), work.end(),
                     [](const SearchTask& a, const SearchTask& b) { return a.orbit < b.orbit; });
    for (std::size_t begin = 0; begin < work.size();) {
      std::size_t end = begin;
      while (end < work.size() && work[end].orbit == work[begin].orbit) ++end;
      restrictToOrbit(tables_, group_, settings_.elements(), plan_.orbits, work[begin].orbit);
      std::vector<SearchTask> tasks(work.begin() + static_cast<std::ptrdiff_t>(begin),
                                    work.begin() + static_cast<std::ptrdiff_t>(end));
      checkpoints_.setLater(
          std::vector<SearchTask>(work.begin() + static_cast<std::ptrdiff_t>(end), work.end()));
      runTasks(std::move(tasks));
      if (stopped()) break;
      begin = end;
    }
    checkpoints_.setLater({});
  }

  const Group& group_;
  const Settings& settings_;
  const RunPlan& plan_;
  OutputSink* console_;
  OutputSink* sequenceFile_;
  Statistics& statistics_;
  SearchLimits limits_;
  RankLink* ranks_;
  const SearchCheckpoint* resume_;
  SearchOutcome outcome_;
  SearchTables tables_;
  const SubsumTranslation translation_;
  SearchShared shared_;
  std::unique_ptr<CyclicIndex> atomIndex_;
  Checkpointer checkpoints_;
  WorkerPool::Workers workers_;
  WorkerRelease release_;
  std::unique_ptr<SearchProgress> progress_;
  std::vector<std::unique_ptr<SearchTables>> own_;  // by orbits: each subtree's tables
};

}  // namespace

SearchOutcome runSearch(const Group& group, const Settings& settings, OutputSink* console,
                        OutputSink* sequenceFile, Statistics& statistics,
                        const SearchLimits& limits, const CheckpointPlan* checkpoint,
                        RankLink* ranks, const ProgressReport& progressReport) {
  const Machine machine =
      thisMachine(ranks != nullptr ? ranks->hostRanks() : 1, ranks != nullptr,
                  ranks == nullptr || ranks->leads(), console != nullptr, sequenceFile != nullptr);
  const RunPlan plan = planRun(group, settings, limits, machine);
  // Refuse a search that cannot fit before any of it is allocated: the
  // shared tables and the frames of all threads down to the deepest node
  // may take a quarter of the budget each.
  requireSearchFits(plan.footprint, plan.memory);
  // The search threads' arenas, and the main one.
  if (plan.limitArenas) limitArenas(plan.threads + 1);
  SearchRun run(group, settings, plan, console, sequenceFile, statistics, limits, checkpoint,
                ranks);
  return run.run(progressReport);
}

}  // namespace vandric
