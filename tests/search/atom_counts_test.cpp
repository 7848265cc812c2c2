// Known numbers and lists of minimal zero-sum sequences, found by the engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/search_runs.h"

namespace vandric::searchcheck {
namespace {

using Lines = std::vector<std::string>;

struct KnownRun {
  Arguments arguments;
  std::int64_t found;
  double ignored = 0;
  std::optional<Lines> lines;  // the sequence file, when the case pins it
};

const Lines allOfZ4 = {"1 + 3", "1 + 1 + 2", "1 + 1 + 1 + 1",
                       "2 + 2", "2 + 3 + 3", "3 + 3 + 3 + 3"};

std::vector<KnownRun> knownRuns() {
  std::vector<KnownRun> runs;
  const std::int64_t cyclic[] = {0,   1,   3,   6,   14,   19,   47,   64,   118,  165,
                                 347, 366, 826, 973, 1493, 2134, 3912, 4037, 7935, 8246};
  for (int n = 1; n <= 20; ++n)
    runs.push_back({{"/G[" + std::to_string(n) + "]", "/OFX"}, cyclic[n - 1], 0, std::nullopt});
  runs.push_back({{"/G[2 4]", "/OFX"}, 38, 0, std::nullopt});
  runs.push_back({{"/G[3 3]", "/OFX"}, 68, 0, std::nullopt});

  runs.push_back({{"/G[2]"}, 1, 0, Lines{"1 + 1"}});
  runs.push_back({{"/G[3]"}, 3, 0, Lines{"1 + 2", "1 + 1 + 1", "2 + 2 + 2"}});
  runs.push_back({{"/G[4]"}, 6, 0, allOfZ4});
  runs.push_back(
      {{"/G[2 2]"}, 4, 0, Lines{"0,1 + 0,1", "0,1 + 1,0 + 1,1", "1,0 + 1,0", "1,1 + 1,1"}});

  // Length bounds: nodes too short to be closed are counted as ignored.
  runs.push_back(
      {{"/G[4]", "/BL3"}, 4, 4, Lines{"1 + 1 + 2", "1 + 1 + 1 + 1", "2 + 3 + 3", "3 + 3 + 3 + 3"}});
  runs.push_back({{"/G[4]", "/BL2"}, 6, 1, allOfZ4});
  runs.push_back({{"/G[4]", "/BL-1"}, 6, 0, allOfZ4});
  runs.push_back({{"/G[5]", "/BL4", "/OFX"}, 8, 13, std::nullopt});
  runs.push_back({{"/G[4]", "/BU3"}, 4, 0, Lines{"1 + 3", "1 + 1 + 2", "2 + 2", "2 + 3 + 3"}});
  runs.push_back({{"/G[4]", "/BU2"}, 2, 0, Lines{"1 + 3", "2 + 2"}});
  runs.push_back({{"/G[4]", "/BU1"}, 0, 0, Lines{}});

  runs.push_back({{"/G[4]", "/RE[2]"}, 3, 0, Lines{"1 + 1 + 2", "2 + 2", "2 + 3 + 3"}});
  runs.push_back({{"/G[4]", "/RE[1]", "/RE[2]"}, 1, 0, Lines{"1 + 1 + 2"}});

  // The closing element is exempt from an order bound: 2 + 3 + 3 survives [4,1].
  runs.push_back({{"/G[4]", "/OB[4,1]"}, 3, 0, Lines{"1 + 3", "2 + 2", "2 + 3 + 3"}});
  runs.push_back({{"/G[4]", "/OB[2,1]"}, 6, 0, allOfZ4});
  runs.push_back({{"/G[4]", "/OB[4,2]"}, 4, 0, Lines{"1 + 3", "1 + 1 + 2", "2 + 2", "2 + 3 + 3"}});

  // Nothing available: only the root is visited.
  runs.push_back({{"/G[3]", "/FO3"}, 0, 0, Lines{}});
  runs.push_back({{"/G[3]", "/FO3", "/BL2"}, 0, 1, Lines{}});
  return runs;
}

std::string joinedLines(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(AtomCounts, KnownRunsOfTheEngine) {
  for (const KnownRun& run : knownRuns()) {
    SCOPED_TRACE(joinedArguments(run.arguments));
    const RunRecord record = runEngine(run.arguments);
    EXPECT_EQ(record.sequencesFound, run.found);
    EXPECT_EQ(record.sequencesIgnored, run.ignored);
    if (run.lines) {
      EXPECT_EQ(record.sequences, joinedLines(*run.lines));
    }
  }
}

}  // namespace
}  // namespace vandric::searchcheck
