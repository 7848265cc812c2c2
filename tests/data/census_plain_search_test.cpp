// A sample of census rows recomputed by the real program with the plain
// search, which searches the whole tree instead of counting by orbits: every
// group of at most 32 elements and a few larger ones. The row is formed here
// from the run's statistics file (the table's script reads the JSON report
// instead) and must be the committed row byte for byte.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "data/census_table.h"
#include "support/run_binary.h"

namespace vandric::census {
namespace {

// The report's lines that a row takes, in the form the statistics file
// writes them.
std::string rowOfStatistics(const Moduli& moduli, const std::string& statistics) {
  std::vector<std::uint64_t> byLength(kLengthColumns, 0);
  std::string total = "?", largest = "-", smallest = "-", little = "?", kStar;
  int longest = 1;  // the trivial group's atom "0", which is not counted
  std::istringstream lines(statistics);
  std::string line;
  const std::regex lengthLine("Length ([0-9]+): ([0-9]+) total sequences");
  const std::regex totalLine("([0-9]+) total sequences found");
  const std::regex largestLine("Largest cross number: ([0-9/]+)\t\\(K\\*\\(G\\) = ([0-9/]+)\\)");
  const std::regex smallestLine("Smallest cross number: ([0-9/]+)");
  const std::regex littleLine("Little cross number k\\(G\\): ([0-9/]+)");
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, lengthLine)) {
      const int l = std::stoi(m[1]);
      if (l < 1 || l > kLengthColumns) return "length out of range: " + line;
      byLength[static_cast<std::size_t>(l - 1)] = std::stoull(m[2]);
      longest = std::max(longest, l);
    } else if (std::regex_match(line, m, totalLine)) {
      total = m[1];
    } else if (std::regex_match(line, m, largestLine)) {
      largest = m[1];
      kStar = m[2];
    } else if (std::regex_match(line, m, smallestLine)) {
      smallest = m[1];
    } else if (std::regex_match(line, m, littleLine)) {
      little = m[1];
    }
  }
  const std::string formula = fractionText(conjecturedLargestCross(moduli));
  if (!kStar.empty() && kStar != formula) return "K*(G) of the report: " + kStar;
  std::string row = std::to_string(groupOrder(moduli)) + "\t" + moduliText(moduli) + "\t" + total +
                    "\t" + std::to_string(davenportLowerBound(moduli)) + "\t" +
                    std::to_string(longest) + "\t" + formula + "\t" + largest + "\t" + smallest +
                    "\t" + little;
  for (std::uint64_t count : byLength) row += "\t" + std::to_string(count);
  return row;
}

// Larger groups whose whole tree is searched within about a second: cyclic,
// rank two and three, and one of order 64 whose counting by orbits splits
// the orbits by their stabilisers.
const std::vector<Moduli> kLargerSample = {{36}, {6, 6}, {2, 2, 10}, {3, 15}, {2, 2, 2, 2, 2, 2}};

TEST(CensusPlainSearch, SampleRowsAreTheRowsOfThePlainSearchByteForByte) {
  const CensusTable table = committedCensusTable();
  std::vector<Moduli> sample;
  for (const Moduli& g : abelianGroups(32)) sample.push_back(g);
  sample.insert(sample.end(), kLargerSample.begin(), kLargerSample.end());
  for (const Moduli& moduli : sample) {
    SCOPED_TRACE(groupName(moduli));
    const CensusRow* committed = nullptr;
    for (const CensusRow& row : table.rows) {
      if (row.moduli == moduli) committed = &row;
    }
    if (committed == nullptr) {
      EXPECT_TRUE(censusInProgress()) << "no row";
      continue;
    }
    const e2e::Outcome run =
        e2e::runToEnd(VANDRIC_BINARY, {"/G[" + moduliText(moduli) + "]", "/OFX", "/C",
                                       "/OFS[stats.txt]", "--plain-search", "--no-progress"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.files.count("stats.txt"), 1u);
    EXPECT_EQ(rowOfStatistics(moduli, run.files.at("stats.txt")), committed->line);
  }
}

}  // namespace
}  // namespace vandric::census
