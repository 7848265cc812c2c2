#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/search_path.h"
#include "group/element_orbits.h"
#include "plan/orbit_plan.h"
#include "plan/search_memory.h"

namespace vandric {

class Group;
class Settings;

// Limits that tests and benchmarks may set; 0 leaves the default, worked out
// from the machine.
struct SearchLimits {
  std::size_t classStates = 0;  // class states of each kind the run's machines may hold
  std::size_t classCountBound =
      0;                           // class keys a thread counts in its own table (see SearchShared)
  bool portableCountLoop = false;  // the count loop's baseline copy even where the faster runs
  std::size_t memory = 0;          // bytes the run allows itself (see memoryAllowance)
  std::size_t outputCap = 0;  // bytes of output finished ahead of its turn before threads pause
  bool plainSearch = false;   // the whole tree even where counting by orbits applies
  // Counting by orbits, split orbits by their stabilisers where that
  // applies; off only to resume a checkpoint of a program that did not.
  bool stabilisers = true;
  // Raised by another thread to stop the search, as a signal would but for
  // this run alone; the writing thread looks at it every few milliseconds.
  const std::atomic<bool>* stop = nullptr;
};

// Threads the search runs on when asked for "every core": the CPUs this
// process may run on.
int availableCores();

// The threads the search runs on for "/Tn": every core for 0, else n, but
// never more than threadsPerCore for each core. Beyond that a thread only
// costs (its stack, its frames, a process id that other programs then lack)
// and the output is the same on any number.
inline constexpr int threadsPerCore = 4;
int searchThreads(std::int32_t asked);
int searchThreads(std::int32_t asked, int cores);

// What a plan reads of the machine and of the process that runs the search,
// so that a plan can be worked out for another machine than this one.
struct Machine {
  int cores = 1;                     // the CPUs the process may run on
  std::size_t defaultMemory = 0;     // the budget without --memory, this process's share
  bool addressSpaceLimited = false;  // a limit on the address space (ulimit -v or -d)
  int hostRanks = 1;                 // processes of the job on this host, which share its memory
  bool ranks = false;                // the search is shared with other processes
  bool leads = true;                 // this process writes the lines and keeps the checkpoints
  bool console = false;              // a console to display the lines on
  bool sequenceFile = false;         // a sequence file to write them to
};
// This machine, for a process of `hostRanks` on its host (with `ranks`,
// leading or not) with the sinks given.
Machine thisMachine(int hostRanks, bool ranks, bool leads, bool console, bool sequenceFile);

// How counting by orbits cuts the tree (see OrbitTally and StabiliserSplit).
enum class OrbitCut {
  wholeTree,    // no orbits: one search of the whole tree
  orbits,       // a subtree per orbit of Aut(G)
  stabilisers,  // ... and the orbits split by their stabilisers where they can
};

// The decisions that what a search counts depends on, and with it the
// content of its checkpoints: the same run resumed elsewhere (other threads,
// memory or ranks) must come to each of them again. Every field is recorded
// in a checkpoint's identity (see forEachCountFact); a field added here
// without being listed there fails to compile.
struct CountPlan {
  std::string programVersion;
  std::vector<std::int32_t> moduli;
  std::vector<std::int32_t> forbiddenOrders;   // ascending, each once
  std::vector<std::string> forbiddenElements;  // the texts of those not of a forbidden order
  std::vector<std::string> requiredElements;
  std::vector<std::string> leadingElements;
  std::vector<std::pair<std::int32_t, std::int32_t>> orderBounds;  // order, most times
  std::int32_t lowerBound = 1;
  std::int32_t upperBound = 0;  // 0 or less: none
  bool orderClasses = false;    // their table
  bool multiplicityClasses = false;
  bool crossNumbers = false;
  bool index = false;  // atoms counted by index too
  SearchPath path = SearchPath::orderedScan;
  std::int32_t deepest = 0;  // the longest atom the search can find
  // Order classes followed: for their table, or for the cross numbers.
  bool followsOrderClasses = false;
  OrbitCut search = OrbitCut::wholeTree;
  std::size_t splitOrbits = 0;  // orbits split by their stabilisers
  std::size_t layerSplit = 1;   // L = k * layerSplit + j (see OrbitTally)
  std::size_t countLayers = 1;  // layers every count is made in
  // The subtrees a task may be of (see Subtree); -1: the whole tree.
  std::int32_t subtrees = -1;
  // Cross numbers counted without classes, in the count loop's tally (see
  // countsCrossNumbersAlone).
  bool crossTally = false;

  bool byOrbits() const { return search != OrbitCut::wholeTree; }
};

// Calls visit(label, field, text) for every field of a count plan, `field`
// a pointer to the member, in the order of the identity's lines: `text`
// gives the field's value as its line records it, empty where it is not
// recorded (a switch recorded only when on reads as not recorded when off).
// A last argument says how older programs, whose identities ended with
// "search", "tasks" and "little cross number", recorded the field where
// they did otherwise than this: `sinceThePlan`, not at all (it followed from
// the lines they had), or an OlderLine of another label and text. Older
// identities are compared in their own terms (see planDifference).
struct SinceThePlan {};
inline constexpr SinceThePlan sinceThePlan{};
struct OlderLine {
  const char* label;
  std::string (*text)(SearchPath);
};

namespace plantext {
std::string text(const std::string& value);
std::string spaced(const std::vector<std::int32_t>& values);
std::string listedNumbers(const std::vector<std::int32_t>& values);
std::string listedTexts(const std::vector<std::string>& values);
std::string bounds(const std::vector<std::pair<std::int32_t, std::int32_t>>& bounds);
std::string number(std::int32_t value);
std::string size(std::size_t value);
std::string boundOrNone(std::int32_t bound);
std::string onOff(bool on);
std::string onlyOn(bool on);
std::string path(SearchPath path);
std::string tasksOfPath(SearchPath path);
std::string orbitCut(OrbitCut cut);
std::string fromTheAtoms(bool tally);
}  // namespace plantext

template <typename Visit>
constexpr void forEachCountFact(Visit&& visit) {
  using namespace plantext;
  using P = CountPlan;
  visit("program version", &P::programVersion, text);
  visit("group", &P::moduli, spaced);
  visit("forbidden orders", &P::forbiddenOrders, listedNumbers);
  visit("forbidden elements", &P::forbiddenElements, listedTexts);
  visit("required elements", &P::requiredElements, listedTexts);
  visit("leading elements", &P::leadingElements, listedTexts);
  visit("order bounds", &P::orderBounds, bounds);
  visit("lower length bound", &P::lowerBound, number);
  visit("upper length bound", &P::upperBound, boundOrNone);
  visit("order classes", &P::orderClasses, onOff);
  visit("multiplicity classes", &P::multiplicityClasses, onOff);
  visit("cross numbers", &P::crossNumbers, onOff);
  visit("index", &P::index, onlyOn);
  // Older programs had these follow from the lines above; over more than
  // 128 elements they named the count loop's tasks (see docs/checkpoints.md).
  visit("path", &P::path, path, OlderLine{"tasks", tasksOfPath});
  visit("deepest", &P::deepest, number, sinceThePlan);
  visit("followed order classes", &P::followsOrderClasses, onOff, sinceThePlan);
  visit("split orbits", &P::splitOrbits, size, sinceThePlan);
  visit("layer split", &P::layerSplit, size, sinceThePlan);
  visit("count layers", &P::countLayers, size, sinceThePlan);
  visit("subtrees", &P::subtrees, number, sinceThePlan);
  visit("search", &P::search, orbitCut);
  visit("little cross number", &P::crossTally, fromTheAtoms);
}

namespace plandetail {
// The fields of an aggregate: the most initialisers it takes.
struct AnyField {
  template <typename T>
  operator T() const;  // never defined: only asked whether it converts
};
template <typename T, typename... Fields>
constexpr std::size_t fieldCount() {
  if constexpr (requires { T{Fields{}..., AnyField{}}; })
    return fieldCount<T, Fields..., AnyField>();
  else
    return sizeof...(Fields);
}
constexpr std::size_t factCount() {
  std::size_t n = 0;
  forEachCountFact([&n](const char*, auto...) { ++n; });
  return n;
}
}  // namespace plandetail
// A field of CountPlan that forEachCountFact does not list would be left
// out of the identity: a checkpoint of another run could then be resumed.
static_assert(plandetail::fieldCount<CountPlan>() == plandetail::factCount(),
              "every field of CountPlan is listed in forEachCountFact");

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

// Everything a run will do: what it counts (CountPlan), what that is worked
// out from (the orbits, their splits, the subtrees), and how this process
// executes it (memory, threads, the output's cap), which another process
// resuming its checkpoint may do otherwise.
struct RunPlan {
  CountPlan count;
  ElementOrbits orbits;                 // by orbits: the orbits of Aut(G)
  std::vector<StabiliserSplit> splits;  // by orbits and their stabilisers: the splits
  std::vector<Subtree> subtrees;        // by orbits: every subtree
  std::vector<std::int32_t> searched;   // the subtrees with an atom to find

  bool display = false;  // the console shows the lines
  bool lines = false;    // some destination wants the lines
  SearchFootprint footprint;
  std::size_t memory = 0;           // the budget
  std::size_t part = 0;             // a quarter of it: the tables', and all threads' frames
  std::size_t classStateLimit = 0;  // states of each kind the class machines may hold
  std::size_t outputCap = 0;        // output waiting for its turn before threads pause
  int threads = 1;
  bool limitArenas = false;         // under a limit on the address space: as many arenas
  std::size_t frameBudget = 0;      // bytes of frames one thread may hold
  std::size_t classCountBound = 0;  // class keys a thread counts in its own table
  std::size_t classCountRoom = 0;   // bytes the run's summed class counts may take
  bool fastCount = false;           // the count loop's copy for popcnt and BMI2
  // By orbits: every subtree's tables at once, so that the threads share
  // out the work of all of them; otherwise one orbit after another.
  bool sideBySide = false;
};

// The count part alone, for those that need only it (a checkpoint's
// identity): planRun's for a run whose lines go where the settings say.
CountPlan planCount(const Group& group, const Settings& settings, const SearchLimits& limits);
RunPlan planRun(const Group& group, const Settings& settings, const SearchLimits& limits,
                const Machine& machine);

}  // namespace vandric
