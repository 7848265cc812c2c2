/*
 * Pins the help text from usageText() line by line. The text is split at its newlines and counted,
 * its first line is checked by prefix alone, and the other twenty are compared exactly, so tabs
 * and trailing spaces matter.
 */
#include "cli/usage_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vandric {
namespace {

TEST(UsageText, HasTheTwentyOneLinesInOrder) {
  const std::string& text = usageText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // std::getline gives no extra empty line after the final newline, so the count equals the number
  // of newlines. The fatal assert on it guards the indexing below.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 21u) << text;

  // Searching from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(lines[0].rfind("Vandric\t", 0), 0u) << lines[0];
  EXPECT_GT(lines[0].size(), std::string("Vandric\t").size()) << "no credit text";
  const std::vector<std::string> expected = {
      "",
      "Note: Commands are case sensitive.",
      "Note: /G must come before any other options.",
      "",
      "Command Line Switches ",
      "\t/OF[file.txt]\tOutputs sequence information to \"file.txt\"",
      "\t/OFX\t\tDon't output sequence data at all",
      "\t/OFS[file.txt]\tOutputs statistics information to \"file.txt\"",
      "\t/O\t\tCalculates orders class statistics for the group",
      "\t/M\t\tCalculates multiplicity class statistics for the group",
      "\t/F0\t\tDisplay atoms in standard format",
      "\t/F1\t\tDisplay atoms in run length encoded format",
      "\t/G[m1 ... mn]\tSpecify group, (i.e. Z_m1+...+Z_mn)",
      "\t/D\t\tDisplay output to screen",
      "\t/Dn\t\tDisplay progress whenever the k <= n'th element changes",
      "\t/BLn\t\tOnly search for sequences of length >= n",
      "\t/FOn\t\tForbid any element E where order(E) = n",
      "\t/OB[n,m]\tForbids any order n elements from appearing k>=m times",
      "\t/RE[e]\t\tForces 'e' to appear in the sequence at least once",
      "\t/FE[e]\t\tForbids 'e' from appearing in the sequence",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i + 1], expected[i]) << "line " << i + 2;
  }
}

}  // namespace
}  // namespace vandric
