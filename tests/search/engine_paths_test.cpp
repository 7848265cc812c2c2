// The engine takes different paths by group size (one 64-bit word, one
// 128-bit integer, several words) and by whether elements are leading. Each
// path is checked against the reference search, on short atoms where the
// groups are too large for a full reference run, and against the other paths
// where a leading mark leaves the element order unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/search_runs.h"

namespace vandric {
namespace {

using searchcheck::Arguments;
using searchcheck::joinedArguments;
using searchcheck::runDifference;
using searchcheck::runEngine;
using searchcheck::RunRecord;
using searchcheck::runReference;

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
}  // namespace vandric
