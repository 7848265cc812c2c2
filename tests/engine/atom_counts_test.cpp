// Known numbers and lists of minimal zero-sum sequences, found by the engine
// through the library: counted, or listed with the counts of the same run.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/library_runs.h"

namespace vandric::librarycheck {
namespace {

using Lines = std::vector<std::string>;

struct KnownRun {
  std::string label;  // the console program's options for the same run
  std::vector<std::int32_t> moduli;
  Request request;
  std::int64_t found;
  std::uint64_t ignored = 0;
  std::optional<Lines> lines;  // the sequence file, when the case pins it; else a count alone
};

const Lines allOfZ4 = {"1 + 3", "1 + 1 + 2", "1 + 1 + 1 + 1",
                       "2 + 2", "2 + 3 + 3", "3 + 3 + 3 + 3"};

std::vector<KnownRun> knownRuns() {
  std::vector<KnownRun> runs;
  const std::int64_t cyclic[] = {0,   1,   3,   6,   14,   19,   47,   64,   118,  165,
                                 347, 366, 826, 973, 1493, 2134, 3912, 4037, 7935, 8246};
  for (int n = 1; n <= 20; ++n)
    runs.push_back({"/G[" + std::to_string(n) + "]", {n}, {}, cyclic[n - 1], 0, std::nullopt});
  runs.push_back({"/G[2 4]", {2, 4}, {}, 38, 0, std::nullopt});
  runs.push_back({"/G[3 3]", {3, 3}, {}, 68, 0, std::nullopt});

  runs.push_back({"/G[2]", {2}, {}, 1, 0, Lines{"1 + 1"}});
  runs.push_back({"/G[3]", {3}, {}, 3, 0, Lines{"1 + 2", "1 + 1 + 1", "2 + 2 + 2"}});
  runs.push_back({"/G[4]", {4}, {}, 6, 0, allOfZ4});
  runs.push_back({"/G[2 2]",
                  {2, 2},
                  {},
                  4,
                  0,
                  Lines{"0,1 + 0,1", "0,1 + 1,0 + 1,1", "1,0 + 1,0", "1,1 + 1,1"}});

  // Length bounds: nodes too short to be closed are counted as ignored.
  runs.push_back({"/G[4] /BL3",
                  {4},
                  {.minLength = 3},
                  4,
                  4,
                  Lines{"1 + 1 + 2", "1 + 1 + 1 + 1", "2 + 3 + 3", "3 + 3 + 3 + 3"}});
  runs.push_back({"/G[4] /BL2", {4}, {.minLength = 2}, 6, 1, allOfZ4});
  runs.push_back({"/G[4] /BL-1", {4}, {.minLength = -1}, 6, 0, allOfZ4});
  runs.push_back({"/G[5] /BL4", {5}, {.minLength = 4}, 8, 13, std::nullopt});
  runs.push_back({"/G[4] /BU3",
                  {4},
                  {.maxLength = 3},
                  4,
                  0,
                  Lines{"1 + 3", "1 + 1 + 2", "2 + 2", "2 + 3 + 3"}});
  runs.push_back({"/G[4] /BU2", {4}, {.maxLength = 2}, 2, 0, Lines{"1 + 3", "2 + 2"}});
  runs.push_back({"/G[4] /BU1", {4}, {.maxLength = 1}, 0, 0, Lines{}});

  runs.push_back(
      {"/G[4] /RE[2]", {4}, {.require = {{2}}}, 3, 0, Lines{"1 + 1 + 2", "2 + 2", "2 + 3 + 3"}});
  runs.push_back({"/G[4] /RE[1] /RE[2]", {4}, {.require = {{1}, {2}}}, 1, 0, Lines{"1 + 1 + 2"}});

  // The closing element is exempt from an order bound: 2 + 3 + 3 survives [4,1].
  runs.push_back({"/G[4] /OB[4,1]",
                  {4},
                  {.orderBounds = {{4, 1}}},
                  3,
                  0,
                  Lines{"1 + 3", "2 + 2", "2 + 3 + 3"}});
  runs.push_back({"/G[4] /OB[2,1]", {4}, {.orderBounds = {{2, 1}}}, 6, 0, allOfZ4});
  runs.push_back({"/G[4] /OB[4,2]",
                  {4},
                  {.orderBounds = {{4, 2}}},
                  4,
                  0,
                  Lines{"1 + 3", "1 + 1 + 2", "2 + 2", "2 + 3 + 3"}});

  // Nothing available: only the root is visited.
  runs.push_back({"/G[3] /FO3", {3}, {.forbidOrders = {3}}, 0, 0, Lines{}});
  runs.push_back({"/G[3] /FO3 /BL2", {3}, {.minLength = 2, .forbidOrders = {3}}, 0, 1, Lines{}});
  return runs;
}

std::string joinedLines(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(AtomCounts, KnownRunsOfTheEngine) {
  for (const KnownRun& run : knownRuns()) {
    SCOPED_TRACE(run.label);
    const AbelianGroup group(run.moduli);
    if (run.lines) {
      const AtomsAndCounts listed = atomsAndCounts(group, run.request);
      EXPECT_EQ(listed.counts.atoms, run.found);
      EXPECT_EQ(listed.counts.sequencesIgnored, run.ignored);
      EXPECT_EQ(listed.file, joinedLines(*run.lines));
    } else {
      const Counts counted = count(group, run.request);
      EXPECT_EQ(counted.atoms, run.found);
      EXPECT_EQ(counted.sequencesIgnored, run.ignored);
    }
  }
}

}  // namespace
}  // namespace vandric::librarycheck
