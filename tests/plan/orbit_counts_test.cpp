#include "plan/orbit_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "config/settings.h"
#include "group/element_orbits.h"
#include "plan/search_memory.h"
#include "support/search_runs.h"

namespace vandric::searchcheck {
namespace {

// Every chain m1 | m2 | ... | mk of moduli above 1 with at most `limit`
// elements, as the /G argument.
struct GroupArgument {
  std::string text;
  std::int64_t order;
};
std::vector<GroupArgument> groupsUpTo(std::int64_t limit) {
  std::vector<GroupArgument> groups;
  std::function<void(std::string, std::int32_t, std::int64_t)> extend =
      [&](const std::string& text, std::int32_t last, std::int64_t product) {
        if (last > 1) groups.push_back({"/G[" + text + "]", product});
        const std::int32_t first = last > 1 ? last : 2;
        for (std::int32_t m = first; product * m <= limit; m += last > 1 ? last : 1)
          extend(text + (text.empty() ? "" : " ") + std::to_string(m), m, product * m);
      };
  extend("", 1, 1);
  return groups;
}

RunRecord plainRun(const Arguments& arguments) {
  SearchLimits limits;
  limits.plainSearch = true;
  return runEngine(arguments, limits);
}

// `portable`: the count loop's baseline copy.
void expectSameAsPlain(const Arguments& arguments, bool portable = false) {
  SearchLimits limits;
  limits.portableCountLoop = portable;
  const RunRecord byOrbits = runEngine(arguments, limits);
  const RunRecord plain = plainRun(arguments);
  EXPECT_TRUE(byOrbits.byOrbits) << joinedArguments(arguments);
  EXPECT_FALSE(plain.byOrbits);
  EXPECT_EQ(runDifference(byOrbits, plain), "") << joinedArguments(arguments);
  EXPECT_EQ(byOrbits.report, plain.report);
  if (plain.nodes > 1000) {
    EXPECT_LT(byOrbits.nodes, plain.nodes) << joinedArguments(arguments) << ": searched less";
  }
}

// The classes of atoms counted from their terms, past a small cap of class
// states, are weighed as those counted by state.
TEST(OrbitCounts, ClassesPastTheStateCapAreWeighedToo) {
  for (const Arguments& arguments :
       {Arguments{"/G[36]", "/OFX", "/O", "/M", "/T2"}, Arguments{"/G[2 2 2 2 2]", "/OFX", "/M"},
        Arguments{"/G[3 9]", "/OFX", "/O", "/T3"}, Arguments{"/G[130]", "/OFX", "/BU5", "/O", "/M"},
        Arguments{"/G[3 3 3]", "/OFX", "/O", "/M", "/T2"}}) {
    SearchLimits capped;
    capped.classStates = 4;
    const RunRecord byOrbits = runEngine(arguments, capped);
    EXPECT_TRUE(byOrbits.byOrbits);
    // Over Z_p^n also split by the stabilisers, in layers of k and j.
    EXPECT_EQ(byOrbits.splitOrbits > 0, arguments[0].find(' ') != std::string::npos);
    EXPECT_GT(byOrbits.overflowAtoms, 0u) << joinedArguments(arguments);
    EXPECT_EQ(runDifference(byOrbits, plainRun(arguments)), "") << joinedArguments(arguments);
  }
}

// With room for one orbit's tables but not for all of them, the orbits are
// searched one at a time, with the same result.
TEST(OrbitCounts, OneOrbitAtATimeWhereTheTablesOfAllDoNotFit) {
  for (const Arguments& arguments : {Arguments{"/G[1000]", "/OFX", "/BU3", "/O", "/T4"},
                                     Arguments{"/G[360]", "/OFX", "/BU4", "/M", "/T3"}}) {
    Settings settings;
    parseCommandLine(arguments, settings);
    const SearchFootprint footprint = searchFootprint(settings.group(), settings, false);
    ASSERT_GT(footprint.tables, 4 * footprint.perThread);
    SearchLimits tight;
    tight.memory = 4 * 2 * footprint.tables;
    const RunRecord oneAtATime = runEngine(arguments, tight);
    EXPECT_TRUE(oneAtATime.byOrbits);
    EXPECT_EQ(runDifference(oneAtATime, plainRun(arguments)), "") << joinedArguments(arguments);
  }
}

TEST(OrbitCounts, EveryGroupUpTo64ElementsCountsAsThePlainSearch) {
  const std::vector<GroupArgument> groups = groupsUpTo(64);
  ASSERT_GT(groups.size(), 60u);
  for (const auto& [g, order] : groups) {
    // The whole tree up to 32 elements, the atoms of up to 8 terms above.
    Arguments arguments = {g, "/OFX", "/T3"};
    if (order > 32) arguments.push_back("/BU8");
    expectSameAsPlain(arguments);
    // And with every class table, on the shorter atoms.
    arguments.insert(arguments.end(), {"/O", "/M"});
    if (order > 16) arguments.push_back("/BU6");
    expectSameAsPlain(arguments);
  }
}

// The index is kept by every automorphism: counted by orbits, the atoms of
// each index and length are those of the plain search, for every cyclic
// group up to 64 elements, with classes, cross numbers and the count
// loop's baseline copy too.
TEST(OrbitCounts, TheIndexOfEveryCyclicGroupUpTo64CountsAsThePlainSearch) {
  for (int n = 2; n <= 64; ++n) {
    const std::string g = "/G[" + std::to_string(n) + "]";
    Arguments arguments = {g, "/OFX", "--index", "/T3"};
    if (n > 32) arguments.push_back("/BU8");
    expectSameAsPlain(arguments);
    const RunRecord record = runEngine(arguments);
    EXPECT_NE(record.report.find("----------Index Statistics----------\n1\t"), std::string::npos)
        << g;
    Arguments more = {g, "/OFX", "--index", "/C", n % 2 == 0 ? "/O" : "/M", "/T2"};
    if (n > 16) more.push_back("/BU6");
    expectSameAsPlain(more, n % 3 == 0);
  }
  // Over more than 128 elements, on sets of several words and on the scan.
  for (const char* g : {"/G[150]", "/G[360]", "/G[600]"})
    expectSameAsPlain({g, "/OFX", "--index", "/BU4", "/T3"});
}

// Orbits whose r has a stabiliser with one large orbit (the groups Z_p^n)
// are split further, classes or not (cross numbers then come from the order
// classes), and still count what the plain search counts; where the
// stabiliser moves nothing much (Z_n) they are not.
TEST(OrbitCounts, StabilisersSplitTheOrbitsOfElementaryGroups) {
  const struct {
    Arguments arguments;
    bool split;
  } cases[] = {
      {{"/G[3 3]", "/OFX"}, true},  // the atom r + 2r, which no piece holds as a node
      {{"/G[2 2 2 2]", "/OFX", "/T1"}, true},
      {{"/G[3 3 3]", "/OFX", "/BL3", "/T3"}, true},
      {{"/G[5 5]", "/OFX", "/BU7", "/T2"}, true},
      {{"/G[7 7]", "/OFX", "/BU4"}, true},
      {{"/G[2 2 2 2 2]", "/OFX", "/BU5", "/BL2", "/T4"}, true},
      {{"/G[3 3 3 3]", "/OFX", "/BU5", "/T3"}, true},
      {{"/G[2 2 2 2 2 2 2]", "/OFX", "/BU4"}, true},
      {{"/G[2 6]", "/OFX", "/FO6"}, true},  // Z_2^2 with Z_3 forbidden: order 3 and 6 left out
      {{"/G[3 3 3]", "/OFX", "/O"}, true},
      {{"/G[3 3]", "/OFX", "/O", "/M"}, true},  // r + 2r again, now with its classes
      {{"/G[2 2 2 2]", "/OFX", "/M", "/T2"}, true},
      {{"/G[5 5]", "/OFX", "/M", "/BU6", "/BL3"}, true},
      {{"/G[2 2 2 2 2]", "/OFX", "/O", "/M", "/T4"}, true},
      // Sets of three to eight words, whose count loop takes a single child
      // by its element; over more than 512 elements orbits stay whole.
      {{"/G[2 2 2 2 2 2 2 2]", "/OFX", "/BU5", "/T3"}, true},
      {{"/G[3 3 3 3 3]", "/OFX", "/BU4", "/M"}, true},
      {{"/G[13 13]", "/OFX", "/BU5", "/T2"}, true},
      {{"/G[2 2 2 2 2 2 2 2 2]", "/OFX", "/BU4", "/T2"}, true},
      {{"/G[3 3 3 3 3 3]", "/OFX", "/BU3"}, false},
      {{"/G[50]", "/OFX"}, false},
      {{"/G[3 3 3]", "/OFX", "/C"}, true},
      {{"/G[3 3 3]", "/OFX", "/C", "/O"}, true},
      {{"/G[2 2 2 2 2]", "/OFX", "/C", "/M", "/BU6"}, true},
      {{"/G[12]", "/OFX", "/C"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joinedArguments(c.arguments));
    const RunRecord run = runEngine(c.arguments);
    EXPECT_EQ(run.splitOrbits > 0, c.split);
    expectSameAsPlain(c.arguments);
  }
  // Class keys hold the layer in a few bits. Over Z_11^2 the layers of a
  // split, k and j up to 21 each, do not fit: with classes the orbits stay
  // whole, but for a length bound that keeps k and j small.
  for (const bool classes : {false, true})
    for (const char* bound : {"/BU0", "/BU6"}) {
      Settings settings;
      parseCommandLine({"/G[11 11]", "/OFX", bound}, settings);
      settings.multiplicityClassStatistics = classes;
      const ElementOrbits orbits = elementOrbits(settings.group());
      const std::vector<StabiliserSplit> splits =
          stabiliserSplits(settings.group(), settings, orbits);
      const bool split = std::any_of(splits.begin(), splits.end(),
                                     [](const StabiliserSplit& s) { return !s.last.empty(); });
      EXPECT_EQ(split, !classes || std::string(bound) == "/BU6") << classes << bound;
    }
}

TEST(OrbitCounts, RandomMixesOfTheInvariantOptions) {
  const std::vector<std::string> groups = {
      "/G[12]",  "/G[30]",          "/G[2 4 8]", "/G[3 9]", "/G[2 2 6]",   "/G[4 12]",
      "/G[6 6]", "/G[2 2 2 2 2 2]", "/G[5 5]",   "/G[81]",  "/G[3 3 3 3]", "/G[200]"};
  std::mt19937 random(20261222);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int i = 0; i < 60; ++i) {
    Arguments arguments = {groups[static_cast<std::size_t>(pick(12))], "/OFX"};
    const bool large = arguments[0] == "/G[81]" || arguments[0] == "/G[3 3 3 3]" ||
                       arguments[0] == "/G[200]" || arguments[0] == "/G[30]";
    const int upper = large ? 2 + pick(4) : pick(9);
    if (upper > 0) arguments.push_back("/BU" + std::to_string(upper));
    if (pick(3) == 0) arguments.push_back("/BL" + std::to_string(pick(6)));
    for (int n = pick(3); n > 0; --n) arguments.push_back("/FO" + std::to_string(1 + pick(12)));
    if (pick(3) == 0) arguments.push_back("/C");
    if (pick(2) == 0) arguments.push_back("/O");
    if (pick(2) == 0) arguments.push_back("/M");
    if (pick(3) == 0) arguments.push_back("/F1");
    arguments.push_back("/T" + std::to_string(1 + pick(4)));
    SCOPED_TRACE("case " + std::to_string(i));
    expectSameAsPlain(arguments, i % 2 == 1);
  }
}

TEST(OrbitCounts, RunsWhoseCountsAnElementOrderCouldChangeSearchTheWholeTree) {
  const Arguments cases[] = {
      {"/G[12]"},                       // sequence file
      {"/G[12]", "/OFX", "/D"},         // atoms on the console
      {"/G[12]", "/OFX", "/FE[5]"},     // one element of an orbit forbidden
      {"/G[12]", "/OFX", "/RE[5]"},     // a required element
      {"/G[12]", "/OFX", "/OS[5]"},     // a leading element
      {"/G[12]", "/OFX", "/OB[12,2]"},  // an order bound
      {"/G[2 4]", "/OFX", "/FE[1,0]"},  // part of the orbit of (1,0)
  };
  for (const Arguments& arguments : cases) {
    const RunRecord run = runEngine(arguments);
    EXPECT_FALSE(run.byOrbits) << joinedArguments(arguments);
    EXPECT_EQ(runDifference(run, runReference(arguments)), "") << joinedArguments(arguments);
  }
  // Classes keep a layer in a few bits: Z_257's 256 units could stand 256
  // times in an atom, too many layers to class.
  for (const bool classes : {false, true}) {
    Settings settings;
    parseCommandLine({"/G[257]", "/OFX"}, settings);
    settings.orderClassStatistics = classes;
    const ElementOrbits orbits = elementOrbits(settings.group());
    EXPECT_EQ(countsByOrbits(settings.group(), settings, false, orbits, 257, classes), !classes);
    EXPECT_TRUE(countsByOrbits(settings.group(), settings, false, orbits, 8, classes)) << "/BU8";
  }
  // Forbidding a whole orbit keeps the symmetry: Z_2+Z_4's (0,2) is one.
  const RunRecord whole = runEngine({"/G[2 4]", "/OFX", "/FE[0,2]"});
  EXPECT_TRUE(whole.byOrbits);
  EXPECT_EQ(runDifference(whole, runReference({"/G[2 4]", "/OFX", "/FE[0,2]"})), "");
}

}  // namespace
}  // namespace vandric::searchcheck
