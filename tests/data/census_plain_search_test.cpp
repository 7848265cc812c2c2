// A sample of census rows recomputed by the real program with the plain
// search, which searches the whole tree instead of counting by orbits: every
// group of at most 32 elements and a few larger ones. The row is formed here
// from the run's statistics file (the table's script reads the JSON report
// instead) and must be the committed row byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "data/census_table.h"
#include "support/run_binary.h"

namespace vandric::census {
namespace {

bool startsWith(const std::string& text, const std::string& lead) {
  return text.rfind(lead, 0) == 0;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The report's lines that a row takes, in the form the statistics file
// writes them.
std::string rowOfStatistics(const Moduli& moduli, const std::string& statistics) {
  std::vector<std::uint64_t> byLength(kLengthColumns, 0);
  std::string total = "?", largest = "-", smallest = "-", little = "?", kStar;
  int longest = 1;  // the trivial group's atom "0", which is not counted
  std::istringstream lines(statistics);
  std::string line;
  const std::string lengthLead = "Length ", lengthTail = " total sequences";
  const std::string totalTail = " total sequences found";
  const std::string largestLead = "Largest cross number: ", kStarLead = "\t(K*(G) = ";
  const std::string smallestLead = "Smallest cross number: ";
  const std::string littleLead = "Little cross number k(G): ";
  while (std::getline(lines, line)) {
    if (startsWith(line, lengthLead) && endsWith(line, lengthTail)) {
      const std::size_t colon = line.find(": ");
      const int l = std::stoi(line.substr(lengthLead.size(), colon - lengthLead.size()));
      if (l < 1 || l > kLengthColumns) return "length out of range: " + line;
      byLength[static_cast<std::size_t>(l - 1)] =
          std::stoull(line.substr(colon + 2, line.size() - lengthTail.size() - colon - 2));
      longest = std::max(longest, l);
    } else if (endsWith(line, totalTail)) {
      total = line.substr(0, line.size() - totalTail.size());
    } else if (startsWith(line, largestLead) && endsWith(line, ")")) {
      const std::size_t tab = line.find(kStarLead);
      if (tab == std::string::npos) return "no K*(G): " + line;
      largest = line.substr(largestLead.size(), tab - largestLead.size());
      kStar = line.substr(tab + kStarLead.size(), line.size() - 1 - tab - kStarLead.size());
    } else if (startsWith(line, smallestLead)) {
      smallest = line.substr(smallestLead.size());
    } else if (startsWith(line, littleLead)) {
      little = line.substr(littleLead.size());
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
