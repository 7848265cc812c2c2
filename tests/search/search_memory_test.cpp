#include "search/search_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exception.h"
#include "cli/command_line.h"
#include "config/settings.h"
#include "support/search_runs.h"

namespace vandric {
namespace {

using searchcheck::Arguments;
using searchcheck::runDifference;
using searchcheck::runEngine;
using searchcheck::runReference;

SearchFootprint footprintOf(const Arguments& arguments, bool lines) {
  Settings settings;
  parseCommandLine(arguments, settings);
  return searchFootprint(settings.group(), settings, lines);
}

TEST(SearchMemory, FootprintFollowsTheLengthBoundAndTheTexts) {
  // The deepest atom is the length bound, or the longest atom the group has.
  EXPECT_EQ(footprintOf({"/G[1000000]", "/BU2", "/OFX"}, false).deepest, 2);
  EXPECT_EQ(footprintOf({"/G[50]", "/OFX"}, false).deepest, 50);
  EXPECT_EQ(footprintOf({"/G[3 3 3 3]", "/OFX"}, false).deepest, 9);
  // Each depth holds a bitset of |G| bits, so a deep search of a large group
  // needs far more than a shallow one.
  const SearchFootprint deep = footprintOf({"/G[4096 4096]", "/OFX"}, false);
  const SearchFootprint shallow = footprintOf({"/G[4096 4096]", "/BU1", "/OFX"}, false);
  EXPECT_GT(deep.perThread, std::size_t{8190} * (std::size_t{1} << 21));
  EXPECT_LT(shallow.perThread, std::size_t{6} << 21);
  EXPECT_EQ(deep.tables, shallow.tables);
  // Element texts are made only for runs that write lines.
  EXPECT_GT(footprintOf({"/G[4096 4096]"}, true).tables, deep.tables);
}

TEST(SearchMemory, ASearchThatCannotFitIsRefusedBeforeItStarts) {
  const struct {
    Arguments arguments;
    std::size_t memory;
  } cases[] = {
      {{"/G[4096 4096]", "/OFX"}, 0},  // the machine's own allowance
      {{"/G[16777216]", "/OFX"}, 0},       {{"/G[1000000]"}, 0},
      {{"/G[200]", "/OFX"}, 4096},  // a small allowance set by the caller
      {{"/G[3 3 3 3]", "/O", "/M"}, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(searchcheck::joinedArguments(c.arguments));
    SearchLimits limits;
    limits.memory = c.memory;
    try {
      runEngine(c.arguments, limits);
      ADD_FAILURE() << "no exception";
    } catch (const RunException& e) {
      EXPECT_EQ(e.message(), "Not enough memory.");
    }
  }
}

TEST(SearchMemory, FewerThreadsRunWhenOnlyTheyFitWithTheSameResult) {
  for (const Arguments& arguments :
       {Arguments{"/G[24]", "/T8"}, Arguments{"/G[20]", "/O", "/M", "/T8"}}) {
    SCOPED_TRACE(searchcheck::joinedArguments(arguments));
    const SearchFootprint footprint = footprintOf(arguments, true);
    SearchLimits limits;
    // Room for exactly three threads' frames, which in these small groups
    // with long atoms outweigh the tables.
    ASSERT_LT(footprint.tables, footprint.perThread);
    limits.memory = 4 * (3 * footprint.perThread + 1);
    const searchcheck::RunRecord run = runEngine(arguments, limits);
    EXPECT_EQ(run.threads, 3);
    EXPECT_EQ(runDifference(run, runReference(arguments)), "");
  }
}

}  // namespace
}  // namespace vandric
