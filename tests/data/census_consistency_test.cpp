// The census table against itself and against what is proved: every group
// once and in order, lengths that add up to the total, a longest atom that
// is the last length counted, D*(G), K*(G) and the smallest cross number as
// their formulas give them, and D(G) = D*(G) wherever a theorem says so. The
// rows where D(G) exceeds D*(G) are the README's list, no more and no fewer.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "data/census_table.h"

namespace vandric::census {
namespace {

TEST(CensusTable, HoldsEachGroupOnceInOrderAndAllOfThemUnlessInProgress) {
  const CensusTable table = committedCensusTable();
  EXPECT_EQ(table.header, censusHeader());
  const std::vector<Moduli> groups = abelianGroups(kLargestOrder);
  ASSERT_EQ(groups.size(), 247u);  // the abelian groups of order at most 128
  std::size_t next = 0;            // the first group a row may still be
  for (const CensusRow& row : table.rows) {
    const auto at =
        std::find(groups.begin() + static_cast<std::ptrdiff_t>(next), groups.end(), row.moduli);
    ASSERT_NE(at, groups.end()) << "no group in invariant-factor form, or out of order: "
                                << row.line.substr(0, 40);
    next = static_cast<std::size_t>(at - groups.begin()) + 1;
    EXPECT_EQ(row.order, groupOrder(row.moduli)) << groupName(row.moduli);
    EXPECT_EQ(row.line.substr(row.line.find('\t') + 1).rfind(moduliText(row.moduli) + "\t", 0), 0u)
        << "moduli not written as \"m1 m2 ...\": " << groupName(row.moduli);
  }
  if (censusInProgress()) {
    EXPECT_LT(table.rows.size(), groups.size())
        << "the census is complete: the README should no longer call it in progress";
  } else {
    EXPECT_EQ(table.rows.size(), groups.size())
        << "rows are missing and the README does not say the census is in progress";
  }
}

TEST(CensusTable, LengthsAddUpAndTheLongestIsDavenportsConstantAtLeastItsLowerBound) {
  for (const CensusRow& row : committedCensusTable().rows) {
    SCOPED_TRACE(groupName(row.moduli));
    std::uint64_t sum = 0;
    for (std::uint64_t count : row.byLength) sum += count;
    EXPECT_EQ(sum, row.total);
    EXPECT_EQ(row.byLength[0], 0u) << "an atom of length 1 is \"0\", which is not counted";
    EXPECT_EQ(row.davenportLower, davenportLowerBound(row.moduli));
    if (row.total == 0) {
      // Only the trivial group has no atom but "0", of length 1.
      EXPECT_EQ(groupOrder(row.moduli), 1);
      EXPECT_EQ(row.davenport, 1);
    } else {
      ASSERT_TRUE(row.davenport >= 2 && row.davenport <= kLengthColumns) << row.davenport;
      EXPECT_NE(row.byLength[static_cast<std::size_t>(row.davenport - 1)], 0u);
      for (int l = row.davenport + 1; l <= kLengthColumns; ++l) {
        EXPECT_EQ(row.byLength[static_cast<std::size_t>(l - 1)], 0u) << "length " << l;
      }
    }
    EXPECT_GE(row.davenport, row.davenportLower);
  }
}

// K*(G) by its formula; the smallest cross number is 2/exp(G), that of g(-g)
// for g of the largest order, as every term adds at least 1/exp(G) and an
// atom other than "0" has two terms at least. K*(G) and K*(G) - 1/exp(G) are
// the cross numbers of the atom and the zero-sum free sequence built on a
// basis of prime-power components (e_i^(q_i - 1) and the sum of the e_i), so
// they bound the largest found and k(G) from below; for p-groups they are the
// values (Geroldinger).
TEST(CensusTable, CrossNumbersMeetTheirFormulasAndBounds) {
  for (const CensusRow& row : committedCensusTable().rows) {
    SCOPED_TRACE(groupName(row.moduli));
    const Fraction kStar = conjecturedLargestCross(row.moduli);
    const Fraction onePart = reduced(1, exponent(row.moduli));
    EXPECT_EQ(row.conjecturedLargestCross, fractionText(kStar));
    if (row.total == 0) {
      EXPECT_EQ(row.largestCross, "-");
      EXPECT_EQ(row.smallestCross, "-");
      EXPECT_EQ(row.littleCross, "0");
      continue;
    }
    EXPECT_EQ(row.smallestCross, fractionText(reduced(2, exponent(row.moduli))));
    const Fraction largest = parseFraction(row.largestCross);
    const Fraction little = parseFraction(row.littleCross);
    EXPECT_EQ(row.largestCross, fractionText(largest)) << "not reduced";
    EXPECT_EQ(row.littleCross, fractionText(little)) << "not reduced";
    EXPECT_GE(largest.num * kStar.den, kStar.num * largest.den) << row.largestCross;
    const Fraction littleStar = kStar - onePart;
    EXPECT_GE(little.num * littleStar.den, littleStar.num * little.den) << row.littleCross;
    if (isPGroup(row.moduli)) {
      EXPECT_EQ(row.largestCross, fractionText(kStar));
      EXPECT_EQ(row.littleCross, fractionText(littleStar));
    }
  }
}

// D(G) = D*(G) for p-groups (Olson), groups of rank at most two (Olson, van
// Emde Boas and Kruyswijk) and Z_2+Z_2n+Z_2nm and Z_3+Z_3n+Z_3nm (van Emde
// Boas; Geroldinger and Halter-Koch).
bool davenportIsKnownToMeetTheBound(const Moduli& moduli) {
  return isPGroup(moduli) || moduli.size() <= 2 ||
         (moduli.size() == 3 && (moduli[0] == 2 || moduli[0] == 3));
}

// The groups the README's census section names after "Rows where D(G) > D*(G):".
std::set<std::string> groupsTheReadmeNamesAboveTheBound() {
  const std::string readme = readText(sourceDir() / "README.md");
  const std::string lead = "Rows where D(G) > D*(G):";
  const std::size_t at = readme.find(lead);
  if (at == std::string::npos) return {};
  const std::size_t end = readme.find('\n', at);
  std::istringstream names(readme.substr(at + lead.size(), end - at - lead.size()));
  std::set<std::string> out;
  std::string word;
  while (names >> word) {
    while (!word.empty() && (word.back() == ',' || word.back() == '.')) word.pop_back();
    if (word.rfind("Z_", 0) == 0) out.insert(word);
  }
  return out;
}

TEST(CensusTable, DavenportExceedsItsLowerBoundOnlyWhereTheReadmeSaysAndNoTheoremForbids) {
  const std::set<std::string> named = groupsTheReadmeNamesAboveTheBound();
  EXPECT_TRUE(named.count("Z_2^4+Z_6")) << "the README's list lacks the known case";
  std::set<std::string> present;
  for (const CensusRow& row : committedCensusTable().rows) {
    const std::string name = groupName(row.moduli);
    present.insert(name);
    if (davenportIsKnownToMeetTheBound(row.moduli)) {
      EXPECT_EQ(row.davenport, row.davenportLower) << name;
    }
    EXPECT_EQ(row.davenport > row.davenportLower, named.count(name) == 1)
        << name << ": D(G) = " << row.davenport << ", D*(G) = " << row.davenportLower;
  }
  if (!censusInProgress()) {
    for (const std::string& name : named) EXPECT_TRUE(present.count(name)) << name;
  }
}

}  // namespace
}  // namespace vandric::census
