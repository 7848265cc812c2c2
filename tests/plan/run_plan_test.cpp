// The run's plan: the decisions it names are those the search then takes,
// and every decision that what a search counts depends on is part of its
// checkpoint's identity, so that a checkpoint is resumed only by the same
// search, on any threads and memory.
#include "plan/run_plan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "checkpoints/checkpoint.h"
#include "support/checkpoint_copies.h"
#include "support/search_runs.h"

namespace vandric::searchcheck {
namespace {

// The plan of a run as runEngine makes it: a console and a sequence file
// given, on this machine.
RunPlan planOf(const Arguments& arguments, const SearchLimits& limits = {}) {
  Settings settings;
  parseCommandLine(arguments, settings);
  return planRun(settings.group(), settings, limits, thisMachine(1, false, true, true, true));
}

CountPlan countPlanOf(const Arguments& arguments, const SearchLimits& limits = {}) {
  Settings settings;
  parseCommandLine(arguments, settings);
  return planCount(settings.group(), settings, limits);
}

// Each field changed, by its type, to a value whose line differs.
void change(std::string& v) {
  v += "x";
}
void change(std::vector<std::int32_t>& v) {
  v.push_back(7);
}
void change(std::vector<std::string>& v) {
  v.push_back("[1]");
}
void change(std::vector<std::pair<std::int32_t, std::int32_t>>& v) {
  v.emplace_back(2, 1);
}
void change(std::int32_t& v) {
  v += 1;
}
void change(std::size_t& v) {
  v += 1;
}
void change(bool& v) {
  v = !v;
}
void change(SearchPath& v) {
  v = v == SearchPath::countWord ? SearchPath::countWide : SearchPath::countWord;
}
void change(OrbitCut& v) {
  v = v == OrbitCut::orbits ? OrbitCut::stabilisers : OrbitCut::orbits;
}

// The detector of the compile-time guard counts the fields of an aggregate
// of the kinds a count plan holds.
struct FourFields {
  std::string a;
  std::vector<std::string> b;
  bool c = false;
  SearchPath d = SearchPath::countWord;
};
static_assert(plandetail::fieldCount<FourFields>() == 4);

// Every field is listed once, under a label of its own: a field listed
// twice (and so another left out) or two fields on one line would let a
// difference pass.
TEST(RunPlan, EveryFieldOfTheCountPlanIsOneLineOfItsOwn) {
  CountPlan plan;
  std::set<std::ptrdiff_t> places;
  std::set<std::string> labels;
  forEachCountFact([&](const char* label, auto field, auto...) {
    places.insert(reinterpret_cast<const char*>(&(plan.*field)) -
                  reinterpret_cast<const char*>(&plan));
    labels.insert(label);
  });
  EXPECT_EQ(places.size(), plandetail::fieldCount<CountPlan>());
  EXPECT_EQ(labels.size(), plandetail::fieldCount<CountPlan>());
}

// A real checkpoint, and the plan of its run with one field changed: the
// resume is refused, naming that field, for every field the plan has (the
// list of fields drives the test, so a new one is tested too). The runs
// cover orbits split and not, the whole tree, classes, cross numbers
// counted alone and the index.
TEST(RunPlan, EveryFieldOfTheCountPlanIsPartOfTheIdentity) {
  const struct {
    Arguments arguments;
    SearchLimits limits;
  } cases[] = {
      {{"/G[2 2 2 2]", "/OFX", "/O", "/BU5", "/T2"}, {}},
      {{"/G[20]", "/OFX", "/C", "/T2"}, {}},
      {{"/G[12]", "/OFX", "/M", "/FO4", "/BL2", "/T2"}, {.plainSearch = true}},
      {{"/G[30]", "/OFX", "--index", "/T1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joinedArguments(c.arguments));
    const TemporaryDirectory directory;
    const CheckpointPlan checkpoints = pausingPlan(c.arguments, c.limits, directory.path() / "c");
    runEngine(c.arguments, c.limits, &checkpoints);
    SearchCheckpoint stored;
    ASSERT_EQ(readCheckpointFile(checkpoints.file, stored), "");
    const CountPlan plan = countPlanOf(c.arguments, c.limits);
    EXPECT_EQ(stored.identity, runIdentity(plan));
    EXPECT_EQ(planDifference(stored.identity, plan), "");
    int fields = 0;
    forEachCountFact([&](const char* label, auto field, auto...) {
      CountPlan other = plan;
      change(other.*field);
      const std::string difference = planDifference(stored.identity, other);
      EXPECT_EQ(difference.rfind("its " + std::string(label) + ": ", 0), 0u) << difference;
      ++fields;
    });
    EXPECT_EQ(fields, static_cast<int>(plandetail::fieldCount<CountPlan>()));
  }
}

// What only says how this process runs the search (threads, memory, the
// output's cap, ranks) is no part of the identity: a checkpoint of a run on
// three threads resumes on one with another budget, and ends with the
// counts of the run never stopped. Z_2^7 by orbits searches for a tenth of a
// second or more, while the first checkpoint after the start comes some 10
// ms after the threads begin: copies are caught midway.
TEST(RunPlan, OnlyHowTheRunExecutesMayChangeOnResume) {
  const Arguments three = {"/G[2 2 2 2 2 2 2]", "/OFX", "/O", "/BU8", "/T3"};
  const Arguments one = {"/G[2 2 2 2 2 2 2]", "/OFX", "/O", "/BU8", "/T1"};
  const SearchLimits other{.memory = std::size_t{256} << 20, .outputCap = 1 << 20};
  const RunPlan before = planOf(three);
  const RunPlan after = planOf(one, other);
  EXPECT_NE(before.threads, after.threads);
  EXPECT_NE(before.memory, after.memory);
  EXPECT_EQ(runIdentity(before.count), runIdentity(after.count));

  const RunRecord whole = runEngine(one);
  const TemporaryDirectory directory;
  const CheckpointPlan plan = pausingPlan(three, {}, directory.path() / "run.ckpt");
  CheckpointCopies copying(plan.file);
  runEngine(three, {}, &plan);
  int resumed = 0;
  for (const std::string& copy : copying.stop()) {
    SearchCheckpoint checkpoint;
    ASSERT_EQ(decodeCheckpoint(copy, checkpoint), "");
    if (checkpoint.finished || checkpoint.pending.empty()) continue;
    Settings settings;
    parseCommandLine(one, settings);
    SearchLimits limits = other;
    EXPECT_EQ(resumeDifference(checkpoint.identity, settings.group(), settings, limits, true), "");
    EXPECT_TRUE(limits.stabilisers);
    CheckpointPlan again;
    again.resume = &checkpoint;
    const RunRecord rest = runEngine(one, limits, &again);
    EXPECT_EQ(runDifference(whole, rest), "");
    EXPECT_EQ(rest.threads, 1);
    if (++resumed == 2) break;
  }
  EXPECT_GT(resumed, 0) << "no checkpoint was caught midway";
}

// A checkpoint kept as a seed of the checkpoint fuzz target: its first
// byte, which chooses the fuzzed run, and the checkpoint.
SearchCheckpoint seed(const std::string& name) {
  const std::filesystem::path seeds =
      std::filesystem::path(VANDRIC_GOLDEN_DIR) / ".." / ".." / "fuzz" / "checkpoint_seeds";
  SearchCheckpoint checkpoint;
  EXPECT_EQ(decodeCheckpoint(fileText(seeds / name).substr(1), checkpoint), "") << name;
  return checkpoint;
}

// Checkpoints written before the plan was recorded whole (these are real
// ones, kept as the checkpoint fuzz target's seeds) resume: their identity
// is read in its own terms, and the run ends with the counts of the run
// never stopped. One of them held against another run is refused, naming
// the first fact that differs.
TEST(RunPlan, CheckpointsOfTheOlderIdentityStillResume) {
  const struct {
    const char* file;
    Arguments arguments;
    SearchLimits limits;
  } cases[] = {
      {"z12_orbits_mid", {"/G[12]", "/OFX", "/O", "/M", "/T1"}, {}},
      {"z12_whole_start", {"/G[12]", "/OFX", "/O", "/M", "/T2"}, {.plainSearch = true}},
      {"z2x4_split_start", {"/G[2 2 2 2]", "/OFX", "/O", "/BU5", "/T2"}, {}},
      {"z20_cross_mid", {"/G[20]", "/OFX", "/C", "/T3"}, {}},
      {"z150_words_start", {"/G[150]", "/OFX", "/M", "/BU3", "/T2"}, {.plainSearch = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const SearchCheckpoint checkpoint = seed(c.file);
    ASSERT_FALSE(checkpoint.identity.empty());
    const CountPlan plan = countPlanOf(c.arguments, c.limits);
    EXPECT_EQ(planDifference(checkpoint.identity, plan), "");
    EXPECT_EQ(checkpoint.identity.size(), olderIdentity(plan).size());
    CheckpointPlan again;
    again.resume = &checkpoint;
    EXPECT_EQ(
        runDifference(runEngine(c.arguments, c.limits), runEngine(c.arguments, c.limits, &again)),
        "");
  }
  EXPECT_EQ(planDifference(seed("z12_orbits_mid").identity, countPlanOf({"/G[12]", "/OFX", "/M"})),
            "its order classes: on; this run's: off");
  // An older "by orbits" where orbits do not apply (an orbit left partly
  // available) is refused: the older identity did not say what it searched.
  const CountPlan partly = countPlanOf({"/G[12]", "/OFX", "/FE[1]"});
  RunIdentity older = olderIdentity(partly);
  for (auto& [label, value] : older)
    if (label == "search") value = "by orbits";
  EXPECT_EQ(planDifference(older, partly), "its search: by orbits; this run's: whole tree");
  // The older form of this program's identity is read as an older
  // program's, to the same run.
  EXPECT_EQ(planDifference(olderIdentity(countPlanOf({"/G[150]", "/OFX", "/BU3"})),
                           countPlanOf({"/G[150]", "/OFX", "/BU3"})),
            "");
}

// The plan chosen for a run is the one the run shows it took: the loop,
// orbits or the whole tree, orbits split or whole, cross numbers counted
// alone or from the classes, and the threads that fit.
TEST(RunPlan, ThePlanIsWhatTheRunDoes) {
  const SearchLimits plain{.plainSearch = true};
  const SearchLimits unsplit{.stabilisers = false};
  const struct {
    Arguments arguments;
    SearchLimits limits;
    const char* path;
    OrbitCut search;
    bool crossTally;
  } cases[] = {
      {{"/G[12]", "/OFX", "/T2"}, {}, "count-word", OrbitCut::orbits, false},
      {{"/G[12]", "/OFX", "/T2"}, plain, "count-word", OrbitCut::wholeTree, false},
      {{"/G[12]", "/OFX", "/FE[1]"}, {}, "count-word", OrbitCut::wholeTree, false},
      {{"/G[12]", "/T2"}, {}, "ordered-word", OrbitCut::wholeTree, false},
      {{"/G[12]", "/OFX", "/RE[3]"}, {}, "ordered-word", OrbitCut::wholeTree, false},
      {{"/G[12]", "/OFX", "/OB[4,1]"}, {}, "ordered-word", OrbitCut::wholeTree, false},
      {{"/G[2 2 2 2]", "/OFX", "/T3"}, {}, "count-word", OrbitCut::stabilisers, false},
      {{"/G[2 2 2 2]", "/OFX", "/T3"}, unsplit, "count-word", OrbitCut::orbits, false},
      {{"/G[20]", "/OFX", "/C", "/T1"}, {}, "count-word", OrbitCut::orbits, true},
      {{"/G[20]", "/OFX", "/C", "/O"}, {}, "count-word", OrbitCut::orbits, false},
      {{"/G[3 3 3]", "/OFX", "/C"}, {}, "count-word", OrbitCut::stabilisers, false},
      {{"/G[3 3 3]", "/OFX", "/C"}, unsplit, "count-word", OrbitCut::orbits, true},
      {{"/G[100]", "/OFX", "/BU4", "/C"}, {}, "count-wide", OrbitCut::orbits, true},
      {{"/G[150]", "/OFX", "/BU3", "/C"}, {}, "count-multi", OrbitCut::orbits, false},
      {{"/G[150]", "/BU3"}, {}, "ordered-scan", OrbitCut::wholeTree, false},
      {{"/G[600]", "/OFX", "/BU3"}, {}, "ordered-scan", OrbitCut::orbits, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joinedArguments(c.arguments));
    const RunPlan plan = planOf(c.arguments, c.limits);
    EXPECT_EQ(searchPathName(plan.count.path), std::string(c.path));
    EXPECT_EQ(plan.count.search, c.search);
    EXPECT_EQ(plan.count.crossTally, c.crossTally);
    const RunRecord run = runEngine(c.arguments, c.limits);
    EXPECT_EQ(run.path, searchPathName(plan.count.path));
    EXPECT_EQ(run.byOrbits, plan.count.byOrbits());
    EXPECT_EQ(run.splitOrbits, plan.count.splitOrbits);
    EXPECT_EQ(run.splitOrbits > 0, plan.count.search == OrbitCut::stabilisers);
    EXPECT_EQ(run.crossTally, plan.count.crossTally);
    EXPECT_EQ(run.threads, plan.threads);
  }
}

// Fewer threads than asked for run where only that many fit in the budget,
// and the plan says so.
TEST(RunPlan, TheThreadsAreThoseThatFit) {
  const Arguments arguments = {"/G[64]", "/OFX", "/T8"};
  const RunPlan wide = planOf(arguments);
  const SearchFootprint& f = wide.footprint;
  // A budget whose quarter holds the tables and the frames of two threads.
  const SearchLimits tight{.memory = 4 * std::max(f.tables, 2 * f.perThread + f.perThread / 2)};
  const RunPlan plan = planOf(arguments, tight);
  ASSERT_LT(plan.part / f.perThread, 8u) << "the tables take more than the frames of 8 threads";
  EXPECT_EQ(plan.threads, static_cast<int>(std::min<std::size_t>(8, plan.part / f.perThread)));
  EXPECT_LT(plan.threads, wide.threads);
  EXPECT_EQ(runEngine(arguments, tight).threads, plan.threads);
}

}  // namespace
}  // namespace vandric::searchcheck
