// Past the cap on class states a thread counts its atoms' classes from their
// terms instead. That fallback is rare in real runs (the default cap is
// large), so it is forced here with tiny caps: the output must be the same,
// byte for byte and count for count, as with the default cap, on every loop
// and with either kind of class or both.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/search_runs.h"

namespace vandric::searchcheck {
namespace {

TEST(ClassStateOverflow, TinyCapsGiveTheOutputOfTheDefaultCap) {
  // Short atoms of one order meet fewer than 20 states, so only the smaller
  // caps force the fallback there.
  struct OverflowCase {
    Arguments arguments;
    std::string path;
    std::vector<std::size_t> caps = {1, 3, 20};
  };
  const std::vector<OverflowCase> cases = {
      {{"/G[24]", "/OFX", "/O", "/T1"}, "count-word"},
      {{"/G[24]", "/OFX", "/M", "/T3"}, "count-word"},
      {{"/G[2 12]", "/OFX", "/O", "/M", "/T3"}, "count-word"},
      {{"/G[3 3 3 3]", "/BU5", "/OFX", "/O", "/M", "/T3"}, "count-wide", {1, 3}},
      {{"/G[81]", "/BU4", "/OFX", "/M", "/T1"}, "count-wide", {1, 3}},
      // Lines carry the class texts, so they come from the terms as well.
      {{"/G[2 8]", "/O", "/M", "/T1"}, "ordered-word"},
      {{"/G[20]", "/O", "/D1", "/RE[4]", "/T3"}, "ordered-word"},
      {{"/G[100]", "/BU3", "/O", "/M", "/T3"}, "ordered-wide"},
      {{"/G[130]", "/BU3", "/O", "/M", "/T1"}, "ordered-scan"},
      {{"/G[130]", "/BU3", "/OFX", "/M", "/T3"}, "count-multi", {1, 3}},
      {{"/G[2 2 2 2 2 2 2 2]", "/BU4", "/OFX", "/O", "/M", "/T2"}, "count-multi", {1, 3}},
      {{"/G[300]", "/BU3", "/OFX", "/O", "/M", "/T3"}, "count-multi", {1, 3}},
      {{"/G[600]", "/BU3", "/OFX", "/O", "/M", "/T3"}, "ordered-scan", {1, 3}},
  };
  for (const auto& [arguments, path, caps] : cases) {
    const RunRecord expected = runEngine(arguments);
    ASSERT_EQ(expected.path, path) << "arguments: " << joinedArguments(arguments);
    ASSERT_GT(expected.sequencesFound, 0) << "arguments: " << joinedArguments(arguments);
    // The default cap holds every class state of runs this small.
    EXPECT_EQ(expected.overflowAtoms, 0u) << "arguments: " << joinedArguments(arguments);
    for (const std::size_t cap : caps) {
      const RunRecord capped = runEngine(arguments, SearchLimits{.classStates = cap});
      const std::string difference = runDifference(capped, expected);
      EXPECT_TRUE(difference.empty()) << "arguments: " << joinedArguments(arguments) << " on path "
                                      << path << ", cap " << cap << "\n(capped vs default)\n"
                                      << difference;
      EXPECT_GT(capped.overflowAtoms, 0u)
          << "arguments: " << joinedArguments(arguments) << ", cap " << cap;
    }
  }
}

}  // namespace
}  // namespace vandric::searchcheck
