// A sample of census rows recomputed through the library with the plain
// search, which searches the whole tree instead of counting by orbits: every
// group of at most 32 elements and a few larger ones. The row is formed here
// from the run's counts (the table's script reads the console program's
// JSON report, whose numbers tests/api holds against the library's) and
// must be the committed row byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vandric/vandric.h>

#include "data/census_table.h"

namespace vandric::census {
namespace {

std::string textOr(const std::optional<Rational>& r, const std::string& none) {
  return r ? r->text() : none;
}

// The row of the counts of one run with "/C", as the table writes it.
std::string rowOfCounts(const Moduli& moduli, const Counts& counts) {
  std::vector<std::uint64_t> byLength(kLengthColumns, 0);
  for (const auto& [l, n] : counts.atomsByLength) {
    if (l < 1 || l > kLengthColumns) return "length out of range: " + std::to_string(l);
    byLength[static_cast<std::size_t>(l - 1)] = static_cast<std::uint64_t>(n);
  }
  // The trivial group's atom "0", which is not counted, is its longest.
  const int longest = std::max(1, counts.longestAtomFound.value_or(1));
  if (!counts.crossNumbers) return "no cross numbers";
  const CrossNumbers& cross = *counts.crossNumbers;
  const std::string formula = fractionText(conjecturedLargestCross(moduli));
  if (cross.conjecturedLargest.text() != formula)
    return "K*(G) of the run: " + cross.conjecturedLargest.text();
  std::string row = std::to_string(groupOrder(moduli)) + "\t" + moduliText(moduli) + "\t" +
                    std::to_string(counts.atoms) + "\t" +
                    std::to_string(davenportLowerBound(moduli)) + "\t" + std::to_string(longest) +
                    "\t" + formula + "\t" + textOr(cross.largest, "-") + "\t" +
                    textOr(cross.smallest, "-") + "\t" + textOr(cross.little, "?");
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
    const Counts counts =
        count(AbelianGroup(moduli), Request{.crossNumbers = true, .plainSearch = true});
    EXPECT_EQ(rowOfCounts(moduli, counts), committed->line);
  }
}

}  // namespace
}  // namespace vandric::census
