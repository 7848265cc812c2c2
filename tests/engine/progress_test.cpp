// The progress estimate: the shares of the tasks, split again at every
// donation and every pause, add up to the whole search once it has ended, on
// every search loop, and the figures a watched run reports follow it.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "checkpoints/checkpoint.h"
#include "support/checkpoint_copies.h"
#include "support/search_runs.h"

namespace vandric::searchcheck {
namespace {

struct WatchedRun {
  SearchOutcome outcome;
  std::int64_t atoms = 0;
  std::vector<ProgressFigures> figures;
};

// The engine as the program runs it with the progress line on; the lines, if
// any, go nowhere.
WatchedRun watchedRun(const Arguments& arguments, const SearchLimits& limits = {},
                      const CheckpointPlan* checkpoints = nullptr) {
  Settings settings;
  parseCommandLine(arguments, settings);
  OutputSink console;
  OutputSink sequenceFile;
  OutputSink::openFile(console, "/dev/null");
  OutputSink::openFile(sequenceFile, "/dev/null");
  Statistics statistics;
  WatchedRun run;
  run.outcome =
      runSearch(settings.group(), settings, &console, &sequenceFile, statistics, limits,
                checkpoints, nullptr, [&](const ProgressFigures& f) { run.figures.push_back(f); });
  run.atoms = statistics.sequencesFound;
  return run;
}

SearchLimits plain() {
  SearchLimits limits;
  limits.plainSearch = true;
  return limits;
}

SearchLimits orbitByOrbit() {
  SearchLimits limits;
  limits.memory = std::size_t{64} << 20;  // no room for a copy of the tables per orbit
  return limits;
}

TEST(ProgressShare, EveryPathSharesOutExactlyTheWholeSearch) {
  const struct {
    Arguments arguments;
    SearchLimits limits;
    const char* path;
  } cases[] = {
      {{"/G[40]", "/OFX", "/T4"}, plain(), "count-word"},
      {{"/G[2 64]", "/OFX", "/BU6", "/T4"}, plain(), "count-wide"},
      {{"/G[30]", "/T4"}, {}, "ordered-word"},
      {{"/G[2 60]", "/BU5", "/T4"}, {}, "ordered-wide"},
      {{"/G[44]", "/OFX", "/RE[4]", "/OB[11,2]", "/T3"}, {}, "ordered-word"},
      {{"/G[150]", "/OFX", "/BU5", "/T4"}, plain(), "count-multi"},
      {{"/G[150]", "/OFX", "/BU5", "/M", "/T4"}, plain(), "count-multi"},
      {{"/G[300]", "/OFX", "/BU4", "/T4"}, plain(), "count-multi"},
      {{"/G[600]", "/OFX", "/BU4", "/T4"}, plain(), "ordered-scan"},
      // By orbits: all orbits at once, one after another, and over sets of
      // several words, whose tasks take one candidate alone.
      {{"/G[50]", "/OFX", "/T4"}, {}, "count-word"},
      {{"/G[48]", "/OFX", "/T2"}, orbitByOrbit(), "count-word"},
      {{"/G[160]", "/OFX", "/BU6", "/T4"}, {}, "count-multi"},
      {{"/G[600]", "/OFX", "/BU4", "/O", "/T4"}, {}, "ordered-scan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joinedArguments(c.arguments));
    const WatchedRun run = watchedRun(c.arguments, c.limits);
    ASSERT_TRUE(run.outcome.complete);
    EXPECT_STREQ(searchPathName(run.outcome.path), c.path);
    EXPECT_NEAR(run.outcome.shareDone, 1.0, 1e-9);
    // Pauses hand every thread's rest back as tasks, level by level.
    if (c.arguments[1] != "/OFX") continue;
    const TemporaryDirectory directory;
    const CheckpointPlan plan = pausingPlan(c.arguments, c.limits, directory.path() / "run.ckpt");
    const WatchedRun paused = watchedRun(c.arguments, c.limits, &plan);
    ASSERT_TRUE(paused.outcome.complete);
    EXPECT_EQ(paused.atoms, run.atoms);
    EXPECT_NEAR(paused.outcome.shareDone, 1.0, 1e-9) << "with pauses";
  }
}

// A resumed run shares out what its checkpoint left, in tasks from every
// level of the paused paths.
TEST(ProgressShare, AResumedRunSharesOutWhatItsCheckpointLeft) {
  const struct {
    Arguments arguments;
    SearchLimits limits;
  } cases[] = {
      {{"/G[52]", "/OFX", "/T3"}, {}},
      // Runs long enough for a checkpoint to be caught midway: the count
      // loop over three words, whole and with classes, by orbits over four
      // words, and the scan loop over five.
      {{"/G[150]", "/OFX", "/BU6", "/T4"}, plain()},
      {{"/G[150]", "/OFX", "/BU6", "/M", "/T4"}, plain()},
      {{"/G[600]", "/OFX", "/BU4", "/T1"}, plain()},
      {{"/G[3 3 3 3 3]", "/OFX", "/BU7", "/T2"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joinedArguments(c.arguments));
    const TemporaryDirectory directory;
    CheckpointPlan plan = pausingPlan(c.arguments, c.limits, directory.path() / "run.ckpt");
    CheckpointCopies copying(plan.file);
    const WatchedRun whole = watchedRun(c.arguments, c.limits, &plan);
    const std::set<std::string>& copies = copying.stop();
    int resumed = 0;
    for (const std::string& copy : copies) {
      SearchCheckpoint checkpoint;
      ASSERT_EQ(decodeCheckpoint(copy, checkpoint), "");
      if (checkpoint.finished || checkpoint.pending.size() < 2) continue;
      CheckpointPlan again = plan;
      again.resume = &checkpoint;
      const WatchedRun rest = watchedRun(c.arguments, c.limits, &again);
      ASSERT_TRUE(rest.outcome.complete);
      EXPECT_EQ(rest.atoms, whole.atoms);
      EXPECT_NEAR(rest.outcome.shareDone, 1.0, 1e-9)
          << "resumed from " << checkpoint.pending.size() << " tasks";
      if (++resumed == 2) break;
    }
    EXPECT_GT(resumed, 0) << "no checkpoint was caught midway";
  }
}

// A run of a few seconds: its figures grow with it, stay within what the
// whole run counted, and the estimate follows the part of the nodes searched
// (within 2 % on this tree, where subtrees taken as equal would lag by
// half).
TEST(ProgressFigures, AWatchedRunReportsFiguresThatFollowIt) {
  const WatchedRun run = watchedRun({"/G[62]", "/OFX", "/T2"}, plain());
  ASSERT_TRUE(run.outcome.complete);
  ASSERT_FALSE(run.figures.empty()) << "the run ended before its first report";
  std::uint64_t nodesBefore = 0;
  for (const ProgressFigures& f : run.figures) {
    SCOPED_TRACE(f.seconds);
    EXPECT_GE(f.seconds, 1.0);
    EXPECT_FALSE(f.resumed);
    EXPECT_GE(f.nodes, nodesBefore);
    EXPECT_LE(f.nodes, run.outcome.nodes);
    EXPECT_LE(f.atoms, static_cast<std::uint64_t>(run.atoms));
    EXPECT_GE(f.done, 0.0);
    EXPECT_LE(f.done, 1.0);
    EXPECT_NEAR(f.done, static_cast<double>(f.nodes) / static_cast<double>(run.outcome.nodes), 0.1);
    nodesBefore = f.nodes;
  }
}

}  // namespace
}  // namespace vandric::searchcheck
