// The checkpoint's file format, and pauses and resumes of the engine itself:
// the state a paused search hands back holds exactly the work left, on every
// search loop and both ways of searching by orbits.

#include "checkpoints/checkpoint.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/checkpoint_copies.h"
#include "support/search_runs.h"

namespace vandric::searchcheck {
namespace {

SearchCheckpoint smallCheckpoint() {
  SearchCheckpoint c;
  c.identity = {{"group", "2 4"}, {"order classes", "on"}};
  c.counts.nodes = 1234567890123ULL;
  c.counts.found = 42;
  c.counts.ignored = 7;
  c.counts.layerStride = 3;
  c.counts.lengthCounts = {0, -1, 5, 9};
  c.counts.ignoredLayers = {1, 2};
  c.counts.orders = true;
  // A key that is a prefix of the next, and a count beyond 32 bits.
  c.counts.classes.append(std::vector<std::int32_t>{1, 2, 3}, 4);
  c.counts.classes.append(std::vector<std::int32_t>{1, 2, 3, 1}, std::int64_t{1} << 40);
  c.counts.classes.append(std::vector<std::int32_t>{2}, 5);
  c.counts.crossRows = 2;
  c.counts.crossCounts = {0, 3, 0, 5, std::int64_t{1} << 40, 2};
  c.counts.littleCross = 17;
  SearchTask t;
  t.orbit = 2;
  t.prefix = {1, 1, 5};
  t.excludedBits = {0xdeadbeefULL, 7};
  t.segment = 1;
  t.cursor = 6;
  t.excludeLast = true;
  t.candidates = static_cast<unsigned __int128>(0x8000000000000001ULL) << 64 | 3;
  t.firstCandidate = 6;
  t.resume = true;
  t.single = true;
  c.pending = {t, SearchTask{}};
  return c;
}

TEST(CheckpointFormat, ReadsBackWhatItWrote) {
  const SearchCheckpoint c = smallCheckpoint();
  SearchCheckpoint back;
  ASSERT_EQ(decodeCheckpoint(encodeCheckpoint(c), back), "");
  EXPECT_EQ(back.identity, c.identity);
  EXPECT_EQ(back.counts.nodes, c.counts.nodes);
  EXPECT_EQ(back.counts.lengthCounts, c.counts.lengthCounts);
  EXPECT_EQ(back.counts.ignoredLayers, c.counts.ignoredLayers);
  EXPECT_EQ(back.counts.classes, c.counts.classes);
  EXPECT_EQ(back.counts.layerStride, 3u);
  EXPECT_EQ(back.counts.crossRows, 2u);
  EXPECT_EQ(back.counts.crossCounts, c.counts.crossCounts);
  EXPECT_EQ(back.counts.littleCross, 17);
  ASSERT_EQ(back.pending.size(), 2u);
  const SearchTask& t = back.pending[0];
  EXPECT_EQ(t.orbit, 2);
  EXPECT_EQ(t.prefix, c.pending[0].prefix);
  EXPECT_EQ(t.excludedBits, c.pending[0].excludedBits);
  EXPECT_TRUE(t.candidates == c.pending[0].candidates);
  EXPECT_TRUE(t.excludeLast && t.resume && t.single);
  EXPECT_EQ(t.cursor, 6);
  EXPECT_EQ(back.pending[1].orbit, -1);
}

// Every byte flipped and every length cut short is refused, never read.
TEST(CheckpointFormat, EveryFlippedByteAndEveryTruncationIsRefused) {
  const std::string bytes = encodeCheckpoint(smallCheckpoint());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string damaged = bytes;
    damaged[i] ^= 0x01;
    SearchCheckpoint c;
    EXPECT_NE(decodeCheckpoint(damaged, c), "") << "byte " << i << " flipped";
    EXPECT_NE(decodeCheckpoint(bytes.substr(0, i), c), "") << "cut to " << i << " bytes";
  }
  SearchCheckpoint c;
  EXPECT_EQ(decodeCheckpoint(bytes + "x", c), "damaged: it runs on past its end");
}

// Resumed counts are merged with the threads' as sorted lists, so classes
// out of order, or one class twice, would be summed wrongly: refused.
TEST(CheckpointFormat, ClassesOutOfOrderAreRefused) {
  const std::vector<std::vector<std::int32_t>> orders[] = {
      {{1, 2, 3, 1}, {1, 2, 3}}, {{2}, {1, 5}}, {{1, 2}, {1, 2}}};
  for (const auto& keys : orders) {
    SearchCheckpoint c = smallCheckpoint();
    c.counts.classes = ClassTally{};
    for (const auto& key : keys) c.counts.classes.append(key, 1);
    SearchCheckpoint back;
    EXPECT_EQ(decodeCheckpoint(encodeCheckpoint(c), back), "damaged: its classes are out of order");
  }
}

// Files of the first version, which had no atoms counted by cross number
// alone, still read: as counts without them. Cross numbers that do not fit
// their rows are refused.
TEST(CheckpointFormat, TheFirstVersionReadsWithoutCrossNumbers) {
  SearchCheckpoint c = smallCheckpoint();
  c.counts.crossRows = 0;
  c.counts.crossCounts.clear();
  c.counts.littleCross = -1;
  c.pending.clear();
  std::string bytes = encodeCheckpoint(c);
  // The body ends with the cross numbers' 24 bytes and the count of tasks;
  // without them it is the first version's.
  const std::size_t header = std::string_view("Vandric checkpoint\n").size();
  bytes.erase(bytes.size() - 4 - 8 - 24, 24);
  auto putLittle = [&](std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  putLittle(header, 1, 4);
  putLittle(header + 4, bytes.size() - header - 12 - 4, 8);
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
  putLittle(bytes.size() - 4, crc32(0, data, static_cast<uInt>(bytes.size() - 4)), 4);
  SearchCheckpoint back;
  ASSERT_EQ(decodeCheckpoint(bytes, back), "");
  EXPECT_EQ(back.counts.classes, c.counts.classes);
  EXPECT_TRUE(back.counts.crossCounts.empty());
  EXPECT_EQ(back.counts.littleCross, -1);

  SearchCheckpoint uneven = smallCheckpoint();
  uneven.counts.crossRows = 4;
  EXPECT_EQ(decodeCheckpoint(encodeCheckpoint(uneven), back),
            "damaged: its cross numbers do not fit their rows");
}

TEST(CheckpointFormat, TheFirstDifferenceOfTwoRunsIsNamed) {
  const RunIdentity a = {{"group", "12"}, {"order classes", "on"}};
  EXPECT_EQ(identityDifference(a, a), "");
  EXPECT_EQ(identityDifference(a, {{"group", "12"}, {"order classes", "off"}}),
            "its order classes: on; this run's: off");
  EXPECT_EQ(identityDifference({{"group", "12"}}, a),
            "its order classes: not recorded; this run's: on");
}

// Runs whose checkpoints mean something else than an older program's name
// the fact, so that a checkpoint that does not is refused: over more than
// 128 elements the count loop and the scan loop cut the tree into tasks of
// different meanings, and the count loop counting cross numbers without
// classes takes k(G) from the atoms, where it took it from the nodes. Runs
// that still do as before keep their identity. An identity of that older
// form is compared in its own terms.
TEST(CheckpointFormat, RunsThatRecordSomethingNewNameIt) {
  auto planOf = [](const Arguments& arguments) {
    Settings settings;
    parseCommandLine(arguments, settings);
    return planCount(settings.group(), settings, {});
  };
  const struct {
    const char* fact;
    std::vector<Arguments> named;
    const char* difference;
    std::vector<Arguments> unnamed;
  } cases[] = {
      {"tasks",
       {{"/G[150]", "/BU5", "/OFX"}},
       "its tasks: not recorded; this run's: children in value order",
       {{"/G[150]", "/BU5", "/OFX", "/OB[150,1]"},
        {"/G[150]", "/BU5", "/OFX", "/RE[7]"},
        {"/G[600]", "/BU3", "/OFX"},
        {"/G[100]", "/BU5", "/OFX"}}},
      // Z_3^3 less the element 1 searches the whole tree: an orbit is only
      // partly available, though others would split.
      {"little cross number",
       {{"/G[50]", "/OFX", "/C"}, {"/G[3 3 3]", "/OFX", "/C", "/FE[1,0,0]"}},
       "its little cross number: not recorded; this run's: from the atoms",
       {{"/G[50]", "/OFX", "/C", "/O"},
        {"/G[50]", "/OFX", "/C", "/M"},
        {"/G[50]", "/C"},
        {"/G[50]", "/OFX"},
        {"/G[3 3 3]", "/OFX", "/C"},
        {"/G[150]", "/OFX", "/C", "/BU4"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fact);
    for (const Arguments& arguments : c.named) {
      const CountPlan plan = planOf(arguments);
      const RunIdentity named = olderIdentity(plan);
      EXPECT_EQ(planDifference(named, plan), "") << joinedArguments(arguments);
      RunIdentity older = named;
      std::erase_if(older, [&](const auto& fact) { return fact.first == c.fact; });
      ASSERT_EQ(older.size() + 1, named.size()) << joinedArguments(arguments);
      EXPECT_EQ(identityDifference(older, named), c.difference);
      EXPECT_EQ(planDifference(older, plan), c.difference);
    }
    for (const Arguments& other : c.unnamed) {
      const RunIdentity id = olderIdentity(planOf(other));
      EXPECT_TRUE(std::none_of(id.begin(), id.end(), [&](const auto& f) {
        return f.first == c.fact;
      })) << joinedArguments(other);
    }
  }
}

// The engine paused every few milliseconds while a thread copies the
// checkpoints as they are written; each copy, resumed, ends with the counts,
// classes and nodes of the run that was never paused. Every run searches
// for a tenth of a second or more on a machine at rest, while the first
// checkpoint after the start comes some 10 ms after the threads begin (the
// thread that takes them first waits that long for output): each run goes
// on through many checkpoints, and copies of them, however busy the
// machine.
TEST(CheckpointResume, EveryCheckpointResumesToTheWholeRun) {
  // No room for a copy of the tables per orbit.
  const SearchLimits sequentialOrbits{.memory = std::size_t{64} << 20};
  const SearchLimits wholeTree{.plainSearch = true};
  const struct {
    Arguments arguments;
    SearchLimits limits;
  } cases[] = {
      {{"/G[52]", "/OFX", "/O", "/M", "/T3"}, {}},
      {{"/G[56]", "/OFX", "/M", "/T2"}, sequentialOrbits},
      {{"/G[2 2 2 2 2 2 2]", "/OFX", "/O", "/BU8", "/T4"}, {}},
      {{"/G[3 3 3 3]", "/OFX", "/T3"}, {}},
      {{"/G[52]", "/OFX", "/T1", "/BU9"}, wholeTree},
      {{"/G[44]", "/OFX", "/RE[4]", "/O", "/T3"}, {}},
      // Cross numbers counted without classes, by orbits and on the whole
      // tree.
      {{"/G[60]", "/OFX", "/C", "/T3"}, {}},
      {{"/G[2 2 2 2 2 2]", "/OFX", "/C", "/T1"}, wholeTree},
      // Sets of several words, by orbits (tasks that take one candidate
      // alone) and on the whole tree.
      {{"/G[3 3 3 3 3]", "/OFX", "/BU7", "/T1"}, {}},
      {{"/G[150]", "/OFX", "/BU6", "/O", "/T4"}, wholeTree},
      {{"/G[150]", "/OFX", "/BU6", "/T4"}, wholeTree},
      {{"/G[2 2 2 2 2 2 2 2]", "/OFX", "/BU7", "/M", "/T3"}, {}},
      {{"/G[600]", "/OFX", "/BU4", "/O", "/T4"}, wholeTree},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joinedArguments(c.arguments));
    const RunRecord whole = runEngine(c.arguments, c.limits);
    if (c.limits.plainSearch) {
      EXPECT_FALSE(whole.byOrbits) << "not searched on the whole tree";
    }
    const TemporaryDirectory directory;
    const CheckpointPlan plan = pausingPlan(c.arguments, c.limits, directory.path() / "run.ckpt");
    CheckpointCopies copying(plan.file);
    const RunRecord paused = runEngine(c.arguments, c.limits, &plan);
    const std::set<std::string>& copies = copying.stop();
    EXPECT_EQ(runDifference(whole, paused), "");
    EXPECT_EQ(paused.nodes, whole.nodes);

    int resumed = 0;
    for (const std::string& copy : copies) {
      SearchCheckpoint checkpoint;
      ASSERT_EQ(decodeCheckpoint(copy, checkpoint), "");
      if (checkpoint.finished || checkpoint.pending.empty()) continue;
      CheckpointPlan again = plan;
      again.resume = &checkpoint;
      const RunRecord resumedRun = runEngine(c.arguments, c.limits, &again);
      EXPECT_EQ(runDifference(whole, resumedRun), "")
          << "resumed from a checkpoint of " << checkpoint.pending.size() << " tasks";
      EXPECT_EQ(resumedRun.nodes, whole.nodes);
      if (++resumed == 4) break;
    }
    EXPECT_GT(resumed, 0) << "no checkpoint was caught midway";
  }
}

}  // namespace
}  // namespace vandric::searchcheck
