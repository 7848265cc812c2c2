#include "plan/run_plan.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "classes/class_states.h"
#include "config/settings.h"
#include "engine/search_path.h"
#include "group/group.h"
#include "output/ordered_output.h"
#include "output/stream_merge.h"

namespace vandric {

namespace {

// Output that finished ahead of its turn may hold this much before the
// threads working ahead pause.
constexpr std::size_t waitingOutputCap = std::size_t{256} << 20;

// The loop that fits a run: the count paths where no line is written and
// nothing but the length bounds and the forbidden elements restricts the
// tree, over sets of up to mostCountWords words; an ordered path otherwise.
// An order bound restricts where some element has its order and the bound
// is above 0 (one of 0 or less never binds).
SearchPath choosePath(const Group& group, const Settings& settings, bool lines) {
  bool restricted = !settings.requiredElements.empty();
  for (Element x = 0; x < group.elementCount() && !restricted; ++x) {
    const std::int32_t order = group.order(x);
    restricted = settings.hasOrderBound(order) && settings.orderBound(order) > 0;
  }
  const std::int32_t words = (group.elementCount() + 63) / 64;
  if (words > 2)
    return words <= mostCountWords && !lines && !restricted ? SearchPath::countMulti
                                                            : SearchPath::orderedScan;
  if (!lines && !restricted) return words == 1 ? SearchPath::countWord : SearchPath::countWide;
  return words == 1 ? SearchPath::orderedWord : SearchPath::orderedWide;
}

// Whether a run on `path` counts cross numbers by themselves, in the count
// loop's tally, rather than from the order classes: "/C" without classes
// on a count path of at most two words (over more, the weights summed would
// not fit the tally's table), where orbits are not split by their
// stabilisers (the tally has no room for the split's layers, and the split
// search by far outruns the whole orbits': Z_3^4 with "/C", 0.38 against
// 0.05 s).
bool countsCrossNumbersAlone(const Settings& settings, SearchPath path, bool splitOrbits) {
  return settings.crossNumbers && !settings.orderClassStatistics &&
         !settings.multiplicityClassStatistics &&
         (path == SearchPath::countWord || path == SearchPath::countWide) && !splitOrbits;
}

// The restrictions the run was given, as the identity records them.
void planRestrictions(const Group& group, const Settings& settings, CountPlan& plan) {
  plan.programVersion = VANDRIC_VERSION;
  plan.moduli = group.moduli();
  plan.forbiddenOrders = settings.elements().forbiddenOrders();
  std::sort(plan.forbiddenOrders.begin(), plan.forbiddenOrders.end());
  plan.forbiddenOrders.erase(std::unique(plan.forbiddenOrders.begin(), plan.forbiddenOrders.end()),
                             plan.forbiddenOrders.end());
  // An element of a forbidden order is recorded as that order alone.
  const std::vector<std::int32_t>& orders = plan.forbiddenOrders;
  for (Element x : settings.elements().forbiddenElements())
    if (x != group.zero() &&
        std::find(orders.begin(), orders.end(), group.order(x)) == orders.end())
      plan.forbiddenElements.push_back(group.text(x));
  for (Element x : settings.requiredElements) plan.requiredElements.push_back(group.text(x));
  for (Element x : settings.elements().leadingElements())
    plan.leadingElements.push_back(group.text(x));
  for (const auto& [order, bound] : settings.orderBounds)
    plan.orderBounds.emplace_back(order, bound);
  plan.lowerBound = settings.lowerBound;
  plan.upperBound = std::max(settings.upperBound, 0);
  plan.orderClasses = settings.orderClassStatistics;
  plan.multiplicityClasses = settings.multiplicityClassStatistics;
  plan.crossNumbers = settings.crossNumbers;
  // The index is asked for over cyclic groups only (the command line
  // refuses it elsewhere), whose elements are their residues.
  plan.index = settings.request.index && group.rank() <= 1;
}

// One subtree per orbit, each that of the orbit's smallest element r; an
// orbit split by its stabiliser has the pieces of its r too.
void planSubtrees(const ElementChoice& elements, RunPlan& plan) {
  const ElementOrbits& orbits = plan.orbits;
  for (std::size_t o = 0; o < orbits.size.size(); ++o) {
    Subtree t;
    t.orbit = static_cast<std::int32_t>(o);
    t.weight = orbits.size[o];
    plan.subtrees.push_back(t);
  }
  for (std::size_t o = 0; o < plan.splits.size(); ++o) {
    const StabiliserSplit& s = plan.splits[o];
    if (s.last.empty()) continue;
    const Element r = orbits.smallest[o];
    plan.subtrees[o].alone = true;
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
      plan.subtrees.push_back(std::move(t));
    }
  }
  for (std::int32_t o = 0; o < static_cast<std::int32_t>(plan.subtrees.size()); ++o)
    if (elements.isAvailable(orbits.smallest[plan.subtrees[o].orbit]) && plan.count.deepest >= 2)
      plan.searched.push_back(o);
  plan.count.subtrees = static_cast<std::int32_t>(plan.subtrees.size());
}

// The count part, with the orbits, splits and subtrees it is worked out
// from.
void planCounting(const Group& group, const Settings& settings, const SearchLimits& limits,
                  bool lines, RunPlan& plan) {
  CountPlan& count = plan.count;
  planRestrictions(group, settings, count);
  count.path = choosePath(group, settings, lines);
  count.deepest = searchFootprint(group, settings, lines).deepest;
  const bool mayUseOrbits = !limits.plainSearch && mayCountByOrbits(group, settings, lines);
  if (mayUseOrbits) plan.orbits = elementOrbits(group);
  // Orbits split by a stabiliser (see StabiliserSplit), where counting by
  // orbits applies.
  std::vector<StabiliserSplit> mayCut;
  if (mayUseOrbits && limits.stabilisers) mayCut = stabiliserSplits(group, settings, plan.orbits);
  // The count paths count cross numbers without classes when no classes
  // are wanted: an atom's cross number needs only the orders of its terms
  // summed, which the path carries as one number. Elsewhere they come from
  // the order classes, which are then followed whether or not their table
  // is printed.
  count.crossTally = countsCrossNumbersAlone(
      settings, count.path,
      searchesSplitOrbits(group, settings, lines, plan.orbits, count.deepest, mayCut));
  count.followsOrderClasses =
      settings.orderClassStatistics || (settings.crossNumbers && !count.crossTally);
  const bool byOrbits =
      mayUseOrbits &&
      countsByOrbits(group, settings, lines, plan.orbits, count.deepest,
                     count.followsOrderClasses || settings.multiplicityClassStatistics);
  if (!byOrbits) {
    plan.orbits = ElementOrbits{};
    return;
  }
  // The layers then split into k and j. The groups are small, and so are
  // the tables of all the pieces side by side.
  if (limits.stabilisers) {
    plan.splits = std::move(mayCut);
    count.layerSplit = layerSplit(plan.splits, count.deepest);
  }
  count.splitOrbits = splitCount(plan.splits);
  count.search = count.splitOrbits > 0 ? OrbitCut::stabilisers : OrbitCut::orbits;
  // By orbits, every count is made by layer (see OrbitTally).
  count.countLayers = splitLayers(plan.splits, plan.orbits, count.deepest);
  planSubtrees(settings.elements(), plan);
}

// How this process runs the plan: the budget and its parts, and the threads
// that fit in it.
void planExecution(const Group& group, const Settings& settings, const SearchLimits& limits,
                   const Machine& machine, RunPlan& plan) {
  // Ranks of one job on one host share its budget: a given one is the
  // host's.
  plan.memory = limits.memory != 0
                    ? limits.memory / static_cast<std::size_t>(std::max(machine.hostRanks, 1))
                    : machine.defaultMemory;
  plan.part = partOfAllowance(plan.memory);
  plan.footprint = searchFootprint(group, settings, plan.lines);
  // The leader of ranks that share lines keeps buffers of the lines that
  // come from the others, for the next ones.
  if (plan.lines && machine.ranks && machine.leads)
    plan.footprint.lineBuffersShared += StreamMerge::spareChunks * outputChunkRoom;
  // The class machines, one pair for the run, reserve room for their cap on
  // states at the start, as address space; the states are charged to the
  // run's class counts as they come (ClassMachine::chargeTo). An order
  // state takes its row and its content (a value per order place) and its
  // place in the lookup; a run state its row, its side and its runs, a few
  // values. A state past the cap costs far more than the state: the key of
  // every atom below it, on every thread that meets one (Z_72 with both
  // kinds of class under --memory=1G: 4.5 M keys past a cap of 0.68 M
  // states, where 1.3 M states held every class, and 2.2 GB at the peak
  // where the states needed 1.0), so the cap is what half the budget holds.
  // Under a limit on the address space the reservation itself costs, and
  // the cap is what the machines' eighth holds.
  const bool anyClasses = settings.orderClassStatistics || settings.multiplicityClassStatistics ||
                          settings.crossNumbers;
  const std::size_t orderInputs = std::max<std::size_t>(group.divisors().size(), 1);
  const std::size_t perState = 2 * sizeof(std::int32_t) * orderInputs + 100;
  const std::size_t statePart =
      machine.addressSpaceLimited ? classPart(plan.memory) : plan.memory / 2;
  plan.classStateLimit = limits.classStates != 0
                             ? limits.classStates
                             : std::clamp<std::size_t>(statePart / perState, std::size_t{1} << 12,
                                                       ClassStates::mostStates);
  plan.outputCap =
      limits.outputCap != 0 ? limits.outputCap : outputPart(plan.memory, waitingOutputCap);
  // Fewer threads than asked for run when only that many fit: their frames
  // within their part, and under a limit on the address space each
  // thread's stack and allocator arena beside the rest. The output is the
  // same on any number.
  const std::size_t rest =
      plan.footprint.tables + plan.outputCap +
      (anyClasses ? ClassMoves::reservedBytes(plan.classStateLimit, orderInputs) : 0);
  plan.threads =
      threadsThatFit(plan.footprint, plan.memory, rest,
                     searchThreads(settings.threads, machine.cores), machine.addressSpaceLimited);
  // The search threads' arenas, and the main one.
  plan.limitArenas = machine.addressSpaceLimited;
  // Growing a frame array copies it, so the frames of all threads together
  // may take a quarter of the memory and never more than half, even mid-copy.
  const auto threads = static_cast<std::size_t>(plan.threads);
  plan.frameBudget = plan.part / threads;
  // The threads' own tables of class counts together take at most an
  // eighth of the budget, at 32 bytes a key (a slot of 16 at half load);
  // each thread's within 2^20 keys, which keep the counts of most runs on
  // their thread to the end (Z_80 with order classes: 0.7 M on one thread).
  plan.classCountBound = limits.classCountBound != 0
                             ? limits.classCountBound
                             : std::clamp<std::size_t>(plan.memory / 8 / threads / 32,
                                                       std::size_t{1} << 14, std::size_t{1} << 20);
  // What the run's summed class counts may grow to: what the rest of the
  // plan leaves of the budget (see classCountRoom).
  // The output cap is room only for lines, and the machines' reservation
  // only under a limit on the address space: their states are charged to
  // the room itself.
  const std::size_t classRest = plan.footprint.tables + (plan.lines ? plan.outputCap : 0) +
                                (anyClasses && machine.addressSpaceLimited
                                     ? ClassMoves::reservedBytes(plan.classStateLimit, orderInputs)
                                     : 0);
  plan.classCountRoom = classCountRoom(plan.footprint, plan.memory, classRest, plan.threads,
                                       plan.classCountBound * 32);
  plan.fastCount = fastCountInstructions() && !limits.portableCountLoop;
  // Every rank holds the tables of every subtree, for the tasks it may be
  // given. The copies are whole tables, so one process holds them side by
  // side only where all of them together are small beside what the run may
  // use.
  plan.sideBySide = machine.ranks || plan.count.layerSplit > 1 ||
                    plan.footprint.tables * plan.searched.size() <= plan.part / 16;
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

int searchThreads(std::int32_t asked, int cores) {
  if (asked <= 0) return cores;
  return std::min(asked, cores * threadsPerCore);
}

int searchThreads(std::int32_t asked) {
  return searchThreads(asked, availableCores());
}

Machine thisMachine(int hostRanks, bool ranks, bool leads, bool console, bool sequenceFile) {
  Machine machine;
  machine.cores = availableCores();
  machine.hostRanks = hostRanks;
  machine.defaultMemory = defaultMemoryBudget(hostRanks);
  machine.addressSpaceLimited = memoryLimits().addressSpace != 0;
  machine.ranks = ranks;
  machine.leads = leads;
  machine.console = console;
  machine.sequenceFile = sequenceFile;
  return machine;
}

CountPlan planCount(const Group& group, const Settings& settings, const SearchLimits& limits) {
  RunPlan plan;
  planCounting(group, settings, limits, settings.screenDisplay || settings.sequenceOutput, plan);
  return std::move(plan.count);
}

RunPlan planRun(const Group& group, const Settings& settings, const SearchLimits& limits,
                const Machine& machine) {
  RunPlan plan;
  plan.display = settings.screenDisplay && machine.console;
  plan.lines = plan.display || (settings.sequenceOutput && machine.sequenceFile);
  planCounting(group, settings, limits, plan.lines, plan);
  planExecution(group, settings, limits, machine, plan);
  return plan;
}

namespace plantext {

namespace {

template <typename T, typename Text>
std::string joined(const std::vector<T>& values, const char* between, const char* none, Text text) {
  if (values.empty()) return none;
  std::string out;
  for (const T& v : values) out += (out.empty() ? "" : between) + text(v);
  return out;
}

}  // namespace

std::string text(const std::string& value) {
  return value;
}
std::string spaced(const std::vector<std::int32_t>& values) {
  return joined(values, " ", "", [](std::int32_t v) { return std::to_string(v); });
}
std::string listedNumbers(const std::vector<std::int32_t>& values) {
  return joined(values, ", ", "none", [](std::int32_t v) { return std::to_string(v); });
}
std::string listedTexts(const std::vector<std::string>& values) {
  return joined(values, ", ", "none", [](const std::string& v) { return v; });
}
std::string bounds(const std::vector<std::pair<std::int32_t, std::int32_t>>& bounds) {
  return joined(bounds, ", ", "none", [](const auto& b) {
    return std::to_string(b.first) + " at most " + std::to_string(b.second) + " times";
  });
}
std::string number(std::int32_t value) {
  return std::to_string(value);
}
std::string size(std::size_t value) {
  return std::to_string(value);
}
std::string boundOrNone(std::int32_t bound) {
  return bound >= 1 ? std::to_string(bound) : "none";
}
std::string onOff(bool on) {
  return on ? "on" : "off";
}
std::string onlyOn(bool on) {
  return on ? "on" : "";
}
std::string path(SearchPath path) {
  return searchPathName(path);
}
// Over more than 128 elements, the count loop gives its tasks as a node's
// children from a first one on, all counted already, and the scan loop as a
// place in its scan, the children not yet counted: a checkpoint of one must
// not be resumed by the other. Older programs recorded the count loop's, so
// that the checkpoints of programs before them, whose runs took the scan,
// are refused.
std::string tasksOfPath(SearchPath path) {
  return path == SearchPath::countMulti ? "children in value order" : "";
}
// Counting by orbits cuts the tree into other tasks than the whole search,
// and more where stabilisers split orbits.
std::string orbitCut(OrbitCut cut) {
  switch (cut) {
    case OrbitCut::wholeTree:
      return "whole tree";
    case OrbitCut::orbits:
      return "by orbits";
    case OrbitCut::stabilisers:
      return "by orbits and their stabilisers";
  }
  return "";
}
// Counting cross numbers without classes, the count loop takes the largest
// cross number of a zero-sum free sequence from the atoms it finds, where
// it once took it from the nodes it visited: either is k(G) over a whole
// search, but a part of one of each need not be.
std::string fromTheAtoms(bool tally) {
  return tally ? "from the atoms" : "";
}

}  // namespace plantext

}  // namespace vandric
