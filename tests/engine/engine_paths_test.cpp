// The engine takes different paths by group size (one 64-bit word, one
// 128-bit integer, several words) and by whether elements are leading. Each
// path is checked against the reference search, on short atoms where the
// groups are too large for a full reference run, and against the other paths
// where a leading mark leaves the element order unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/search_runs.h"

namespace vandric::searchcheck {
namespace {

TEST(EnginePaths, LargerGroupsMatchTheReferenceOnShortAtoms) {
  const std::vector<Arguments> cases = {
      {"/G[81]", "/BU4", "/O", "/M"},                   // cyclic, 128-bit
      {"/G[3 3 3 3]", "/BU4", "/O", "/M", "/T3"},       // direct sum, 128-bit
      {"/G[2 2 2 2 2 2 2]", "/BU4", "/F1", "/T2"},      // 128 elements exactly
      {"/G[2 4 8]", "/BU5", "/RE[1,1,1]", "/OB[8,2]"},  // 64 elements, restricted
      {"/G[130]", "/BU3", "/O", "/M"},                  // several words, cyclic
      {"/G[2 2 2 2 2 2 2 2]", "/BU3", "/M", "/T4"},     // several words, direct sum
      {"/G[4 36]", "/BU3", "/BL3", "/FO2", "/O"},       // several words, restricted
      {"/G[3 3 3 3]", "/BU4", "/OS[2,1,0,0]", "/D2"},   // leading, 128-bit
      {"/G[130]", "/BU3", "/OS[65]", "/OS[7]", "/T3"},  // leading, several words
  };
  for (const Arguments& arguments : cases) {
    const std::string difference = runDifference(runEngine(arguments), runReference(arguments));
    EXPECT_TRUE(difference.empty()) << "arguments: " << joinedArguments(arguments) << "\n"
                                    << difference;
  }
}

// Which loop a run takes decides its speed by a large factor, and a run that
// falls back to a slower loop still gives the right atoms, so nothing else
// would notice. Lines, required elements and positive order bounds need the
// ordered loops; leading and forbidden elements, length bounds and classes do
// not. The sizes sit on both sides of the 64- and 128-element set widths.
TEST(EnginePaths, EachRunTakesTheLoopItsOptionsAllow) {
  // The loop of the plain search, and whether the run is counted by orbits
  // when it may be (on the same loop).
  struct PathCase {
    Arguments arguments;
    std::string path;
    bool byOrbits = false;
  };
  const std::vector<PathCase> cases = {
      {{"/G[12]", "/OFX"}, "count-word", true},
      {{"/G[64]", "/OFX", "/BU4"}, "count-word", true},
      {{"/G[2 6]", "/OFX", "/OS[1,3]", "/OS[0,5]", "/T3"}, "count-word"},
      {{"/G[16]", "/OFX", "/FE[3]", "/FE[10]"}, "count-word"},
      {{"/G[2 8]", "/OFX", "/FO8"}, "count-word", true},
      {{"/G[20]", "/OFX", "/BL5", "/BU8"}, "count-word", true},
      {{"/G[3 6]", "/OFX", "/O", "/M", "/T2"}, "count-word", true},
      // A bound of 0 times admits everything, so it restricts nothing.
      {{"/G[4 4]", "/OFX", "/OB[4,0]"}, "count-word"},
      {{"/G[65]", "/OFX", "/BU3"}, "count-wide", true},
      {{"/G[81]", "/OFX", "/BU4", "/O", "/M", "/T3"}, "count-wide", true},
      {{"/G[3 3 3 3]", "/OFX", "/BU4", "/OS[1,2,0,1]", "/FE[0,0,1,1]"}, "count-wide"},
      {{"/G[2 64]", "/OFX", "/BL3", "/BU3", "/FO64"}, "count-wide", true},
      {{"/G[12]"}, "ordered-word"},
      {{"/G[64]", "/BU3"}, "ordered-word"},
      {{"/G[2 6]", "/OFX", "/RE[1,3]"}, "ordered-word"},
      {{"/G[16]", "/OFX", "/OB[16,2]", "/T3"}, "ordered-word"},
      {{"/G[3 3]", "/OFX", "/D"}, "ordered-word"},
      {{"/G[2 8]", "/OFX", "/D2", "/F1", "/O"}, "ordered-word"},
      {{"/G[100]", "/BU3"}, "ordered-wide"},
      {{"/G[3 3 3 3]", "/OFX", "/BU4", "/RE[1,1,0,0]", "/T2"}, "ordered-wide"},
      {{"/G[2 40]", "/OFX", "/BU4", "/OB[40,1]"}, "ordered-wide"},
      {{"/G[66]", "/OFX", "/BU3", "/D1", "/M"}, "ordered-wide"},
      {{"/G[2 64]", "/BU3", "/OS[1,1]"}, "ordered-wide"},
      // Sets of three to eight words take the count loop too, with classes
      // and cross numbers (from the order classes there); more than 512
      // elements, the scan loop.
      {{"/G[129]", "/OFX", "/BU3"}, "count-multi", true},
      {{"/G[192]", "/OFX", "/BU3", "/T3"}, "count-multi", true},
      {{"/G[193]", "/OFX", "/BL3", "/BU3"}, "count-multi", true},
      {{"/G[2 2 2 2 2 2 2 2]", "/OFX", "/BU4", "/T2"}, "count-multi", true},
      {{"/G[3 3 3 3 3]", "/OFX", "/BU3", "/FO3"}, "count-multi", true},
      {{"/G[2 2 2 2 2 2 2 2]", "/OFX", "/BU3", "/FE[1,1,1,1,1,1,1,1]"}, "count-multi"},
      {{"/G[129]", "/OFX", "/BU3", "/M"}, "count-multi", true},
      {{"/G[150]", "/OFX", "/BU3", "/C", "/T2"}, "count-multi", true},
      {{"/G[4 4 4 4]", "/OFX", "/BU3", "/O", "/M", "/C"}, "count-multi", true},
      {{"/G[2 2 40]", "/OFX", "/BU3"}, "count-multi", true},
      {{"/G[5 30]", "/OFX", "/BU3", "/O", "/T2"}, "count-multi", true},
      {{"/G[200]", "/OFX", "/BU3", "/M"}, "count-multi", true},
      {{"/G[257]", "/OFX", "/BU3"}, "count-multi", true},
      {{"/G[300]", "/OFX", "/BU3", "/O", "/C"}, "count-multi", true},
      {{"/G[7 7 7]", "/OFX", "/BU3", "/M"}, "count-multi", true},
      {{"/G[400]", "/OFX", "/BU3", "/T3"}, "count-multi", true},
      {{"/G[2 2 2 2 2 2 2 2 2]", "/OFX", "/BU3", "/O", "/T2"}, "count-multi", true},
      {{"/G[512]", "/OFX", "/BU3", "/BL3"}, "count-multi", true},
      {{"/G[513]", "/OFX", "/BU3"}, "ordered-scan", true},
      {{"/G[2 300]", "/OFX", "/BU3", "/M"}, "ordered-scan", true},
      {{"/G[130]", "/BU3", "/O"}, "ordered-scan"},
      {{"/G[2 2 2 2 2 2 2 2]", "/OFX", "/BU3", "/RE[1,0,0,0,0,0,0,1]", "/T3"}, "ordered-scan"},
      {{"/G[200]", "/OFX", "/BU3", "/OB[200,1]"}, "ordered-scan"},
  };
  SearchLimits whole;
  whole.plainSearch = true;
  for (const auto& [arguments, path, byOrbits] : cases) {
    const RunRecord reference = runReference(arguments);
    const RunRecord plain = runEngine(arguments, whole);
    EXPECT_EQ(plain.path, path) << "arguments: " << joinedArguments(arguments);
    EXPECT_FALSE(plain.byOrbits);
    EXPECT_EQ(runDifference(plain, reference), "")
        << "arguments: " << joinedArguments(arguments) << " on path " << plain.path;
    const RunRecord engine = runEngine(arguments);
    EXPECT_EQ(engine.byOrbits, byOrbits) << "arguments: " << joinedArguments(arguments);
    EXPECT_EQ(engine.path, path) << "arguments: " << joinedArguments(arguments);
    EXPECT_EQ(runDifference(engine, reference), "")
        << "arguments: " << joinedArguments(arguments) << " on path " << engine.path;
  }
}

// Groups of 65 to 128 elements under the options that change the 128-bit
// loops' sets (required elements, order bounds, forbidden and leading
// elements), with the number of atoms pinned where a fault once changed it.
TEST(EnginePaths, WideGroupsWithRestrictionsMatchTheReference) {
  struct WideCase {
    Arguments arguments;
    std::optional<std::int64_t> found;
  };
  const std::vector<WideCase> cases = {
      {{"/G[81]", "/BU4", "/OB[81,1]", "/OFX"}, 21554},
      {{"/G[100]", "/BU3", "/RE[70]", "/OFX"}, 51},
      {{"/G[100]", "/BU3", "/RE[70]", "/RE[15]"}, 1},
      {{"/G[66]", "/BU4", "/OB[33,1]", "/OB[66,2]", "/O", "/M"}, std::nullopt},
      {{"/G[3 27]", "/BU4", "/RE[1,26]", "/FE[0,1]", "/T3"}, std::nullopt},
      {{"/G[3 3 3 3]", "/BU4", "/FE[1,1,1,1]", "/FE[2,0,0,0]", "/OFX", "/O", "/M"}, std::nullopt},
      {{"/G[2 2 2 2 2 2 2]", "/BU4", "/OS[1,1,1,1,1,1,1]", "/RE[0,0,0,0,0,1,1]"}, std::nullopt},
      {{"/G[2 40]", "/BU3", "/OS[1,20]", "/OS[0,7]", "/OB[40,1]", "/D1"}, std::nullopt},
      {{"/G[128]", "/BU3", "/FO128", "/RE[64]", "/O", "/M", "/T2"}, std::nullopt},
      {{"/G[4 20]", "/BL3", "/BU4", "/OB[20,1]", "/OB[10,1]", "/OFX", "/M"}, std::nullopt},
  };
  for (const auto& [arguments, found] : cases) {
    const RunRecord engine = runEngine(arguments);
    const std::string difference = runDifference(engine, runReference(arguments));
    EXPECT_TRUE(difference.empty())
        << "arguments: " << joinedArguments(arguments) << " on path " << engine.path << "\n"
        << difference;
    if (found) {
      EXPECT_EQ(engine.sequencesFound, *found) << "arguments: " << joinedArguments(arguments);
    }
  }
}

// Marking the smallest non-zero element leading changes nothing about the
// candidate order (only zero, never a candidate, moves behind it), but it
// sends the search down the path for leading elements.
TEST(EnginePaths, LeadingPathMatchesWordPathWhenTheOrderIsUnchanged) {
  const std::vector<std::pair<Arguments, std::string>> cases = {
      {{"/G[30]", "/O", "/M", "/T2"}, "/OS[1]"},
      {{"/G[2 2 2 2 2]", "/F1", "/D1"}, "/OS[0,0,0,0,1]"},
      {{"/G[3 3 3 3]", "/BU5", "/M", "/T3"}, "/OS[0,0,0,1]"},
      {{"/G[100]", "/BU4", "/O"}, "/OS[1]"},
  };
  for (const auto& [arguments, leading] : cases) {
    Arguments marked = arguments;
    marked.push_back(leading);
    const std::string difference = runDifference(runEngine(arguments), runEngine(marked));
    EXPECT_TRUE(difference.empty())
        << "arguments: " << joinedArguments(arguments) << " with and without " << leading << "\n"
        << difference;
  }
}

}  // namespace
}  // namespace vandric::searchcheck

namespace vandric::searchcheck {
namespace {

// The count loop has a copy for processors with popcnt and BMI2 and a
// baseline copy for the others; a machine runs only one of them unless told
// otherwise, so each copy is checked against the other on every kind of
// count run: one word, two, and every width of three to eight words, cyclic
// and direct sums, lengths alone, with classes and with cross numbers, over
// the whole tree and by orbits (the layered copies), and from donated
// subtrees. Every copy of the loop runs here. As the two copies are compiled
// from one source, a fault in that source passes their comparison, so each
// count by orbits is also held against the whole tree's.
TEST(EnginePaths, PortableCountLoopMatchesTheDefaultOne) {
  const std::vector<Arguments> cases = {
      {"/G[30]", "/OFX", "/T1"},
      {"/G[28]", "/OFX", "/O", "/M", "/T3"},
      {"/G[30]", "/OFX", "/C", "/T2"},
      {"/G[2 2 2 2 2]", "/OFX", "/M", "/T1"},
      {"/G[2 2 2 2 2]", "/OFX", "/C", "/T1"},
      {"/G[2 2 4]", "/OFX", "/T2"},
      {"/G[3 3 3 3]", "/OFX", "/BU4", "/T1"},
      {"/G[3 3 3 3]", "/OFX", "/BU4", "/C", "/T2"},
      {"/G[2 4 8]", "/OFX", "/O", "/BL3", "/BU7", "/T2"},
      {"/G[81]", "/OFX", "/BU5", "/T3"},
      {"/G[81]", "/OFX", "/BU5", "/C", "/T2"},
      {"/G[100]", "/OFX", "/BU4", "/O", "/M", "/T1"},
      {"/G[3 3 3 3]", "/OFX", "/BU5", "/M", "/T3"},
      {"/G[2 2 2 2 2 2 2]", "/OFX", "/BU4", "/O", "/T1"},
      {"/G[150]", "/OFX", "/BU4", "/T3"},
      {"/G[2 2 2 2 2 2 2 2]", "/OFX", "/BU4", "/O", "/M", "/T2"},
      {"/G[3 3 3 3 3]", "/OFX", "/BU3", "/C", "/T1"},
      {"/G[2 2 40]", "/OFX", "/BU3", "/M", "/T2"},
      {"/G[200]", "/OFX", "/BU3", "/T1"},
      {"/G[300]", "/OFX", "/BU3", "/T2"},
      {"/G[3 120]", "/OFX", "/BU3", "/O", "/T1"},
      {"/G[7 7 7]", "/OFX", "/BU3", "/T2"},
      {"/G[448]", "/OFX", "/BU3", "/M", "/T1"},
      {"/G[2 2 2 2 2 2 2 2 2]", "/OFX", "/BU3", "/T2"},
      {"/G[500]", "/OFX", "/BU3", "/O", "/M", "/T2"},
      // Every width of three to eight words, cyclic and not, with and
      // without classes: each is a copy of the loop of its own.
      {"/G[150]", "/OFX", "/BU4", "/O", "/T1"},
      {"/G[2 2 40]", "/OFX", "/BU4", "/T2"},
      {"/G[200]", "/OFX", "/BU3", "/M", "/T2"},
      {"/G[2 100]", "/OFX", "/BU4", "/T1"},
      {"/G[300]", "/OFX", "/BU3", "/O", "/T1"},
      {"/G[2 150]", "/OFX", "/BU3", "/T2"},
      {"/G[2 150]", "/OFX", "/BU3", "/M", "/T1"},
      {"/G[360]", "/OFX", "/BU3", "/T2"},
      {"/G[360]", "/OFX", "/BU3", "/O", "/M", "/T1"},
      {"/G[448]", "/OFX", "/BU3", "/T2"},
      {"/G[2 200]", "/OFX", "/BU3", "/T1"},
      {"/G[2 200]", "/OFX", "/BU3", "/O", "/T2"},
      {"/G[500]", "/OFX", "/BU3", "/T1"},
      {"/G[2 250]", "/OFX", "/BU3", "/M", "/T2"},
  };
  auto check = [](const Arguments& arguments, SearchLimits limits,
                  const std::string& how) -> RunRecord {
    SearchLimits portable = limits;
    portable.portableCountLoop = true;
    const RunRecord fast = runEngine(arguments, limits);
    const RunRecord baseline = runEngine(arguments, portable);
    const std::string run = joinedArguments(arguments) + " (" + how + ")";
    EXPECT_EQ(baseline.path, fast.path) << run;
    EXPECT_TRUE(baseline.path == "count-word" || baseline.path == "count-wide" ||
                baseline.path == "count-multi")
        << baseline.path;
    EXPECT_EQ(baseline.byOrbits, !limits.plainSearch) << run;
    EXPECT_EQ(runDifference(baseline, fast), "") << run << ": portable vs default";
    return fast;
  };
  // The two copies share their source, so each count by orbits is held
  // against the whole tree's as well, which other copies make.
  auto againstWholeTree = [&](const Arguments& arguments, SearchLimits limits,
                              const std::string& how) {
    SearchLimits wholeTree;
    wholeTree.plainSearch = true;
    EXPECT_EQ(
        runDifference(check(arguments, wholeTree, "whole tree"), check(arguments, limits, how)), "")
        << joinedArguments(arguments) << ": " << how << " vs whole tree";
  };
  for (const auto& arguments : cases) againstWholeTree(arguments, SearchLimits{}, "by orbits");
  // Orbits kept whole where their stabilisers would split them, as when a
  // checkpoint of a program that did not split them is resumed: over direct
  // sums, cross numbers are then counted by themselves, in copies of the
  // loop that no split run takes.
  const std::vector<Arguments> wholeOrbits = {
      {"/G[2 4 8]", "/OFX", "/BU5", "/C", "/T1"},
      {"/G[3 30]", "/OFX", "/BU4", "/C", "/T2"},
  };
  SearchLimits keptWhole;
  keptWhole.stabilisers = false;
  for (const auto& arguments : wholeOrbits)
    againstWholeTree(arguments, keptWhole, "by whole orbits");
}

}  // namespace
}  // namespace vandric::searchcheck
