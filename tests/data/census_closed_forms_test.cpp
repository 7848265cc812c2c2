// The census rows that closed forms give, and the earlier table of Z_n:
//   - Z_2^r, whose atoms of length k >= 3 are the circuits of the binary
//     vector space (sets of k non-zero vectors, any k - 1 of them linearly
//     independent, with sum zero), and whose atoms of length 2 are g g;
//   - Z_n at the lengths l >= n/2 + 2, where every atom is
//     (a_1 g)...(a_l g) for a generator g and a partition a_1 + ... + a_l = n
//     (Savchev and Chen);
//   - data/cyclic_atoms_by_length.tsv, counted to n = 100 by runs without
//     "/C", which must agree with the census's runs with it.

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

#include "data/census_table.h"

namespace vandric::census {
namespace {

// The circuits of k elements in Z_2^r. Choose k - 1 linearly independent
// vectors in order, (2^r - 1)(2^r - 2)...(2^r - 2^(k-2)) ways; their sum is
// the k-th element, which is non-zero, differs from each of them and with
// any k - 2 of them is independent again, so the k form a circuit. Each
// circuit arises from each of its k elements left out and each order of the
// rest: k! times.
std::uint64_t binaryCircuits(int r, int k) {
  if (k < 3 || k > r + 1) return 0;
  std::uint64_t ordered = 1;
  for (int i = 0; i <= k - 2; ++i) ordered *= (std::uint64_t{1} << r) - (std::uint64_t{1} << i);
  for (int i = 2; i <= k; ++i) ordered /= static_cast<std::uint64_t>(i);
  return ordered;
}

TEST(CensusClosedForms, ElementaryTwoGroupRowsCountTheBinaryCircuits) {
  int seen = 0;
  for (const CensusRow& row : committedCensusTable().rows) {
    if (row.order == 1 || row.moduli.front() != 2 || row.moduli.back() != 2) continue;
    const int r = static_cast<int>(row.moduli.size());
    SCOPED_TRACE(groupName(row.moduli));
    ++seen;
    for (int l = 1; l <= kLengthColumns; ++l) {
      const std::uint64_t expected = l == 2 ? (std::uint64_t{1} << r) - 1 : binaryCircuits(r, l);
      EXPECT_EQ(row.byLength[static_cast<std::size_t>(l - 1)], expected) << "length " << l;
    }
  }
  EXPECT_GE(seen, 5) << "Z_2 to Z_2^5 are rows of order at most 32, which are always there";
}

// partitions[n][k]: the partitions of n into exactly k parts, those with a
// part 1 and those whose parts all exceed 1 (less 1 each).
std::vector<std::vector<std::uint64_t>> partitionTable(int largest) {
  std::vector<std::vector<std::uint64_t>> p(static_cast<std::size_t>(largest) + 1,
                                            std::vector<std::uint64_t>(largest + 1, 0));
  p[0][0] = 1;
  for (int n = 1; n <= largest; ++n) {
    for (int k = 1; k <= n; ++k) {
      p[n][k] = p[n - 1][k - 1] + (n - k >= k ? p[n - k][k] : 0);
    }
  }
  return p;
}

TEST(CensusClosedForms, CyclicRowsCountPartitionsAtTheLongLengths) {
  const std::vector<std::vector<std::uint64_t>> partitions = partitionTable(kLargestOrder);
  int checked = 0;
  for (const CensusRow& row : committedCensusTable().rows) {
    if (row.moduli.size() != 1 || row.order == 1) continue;
    const int n = row.order;
    SCOPED_TRACE(groupName(row.moduli));
    std::uint64_t generators = 0;
    for (int a = 1; a <= n; ++a) generators += std::gcd(a, n) == 1 ? 1 : 0;
    // l >= n/2 + 2 up to n: a generator g is fixed by the atom at those
    // lengths, so each (g, partition) is one atom.
    for (int l = (n + 5) / 2; l <= n; ++l) {
      EXPECT_EQ(row.byLength[static_cast<std::size_t>(l - 1)], generators * partitions[n][l])
          << "length " << l;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(CensusClosedForms, CyclicRowsAgreeWithTheEarlierTableOfZn) {
  const std::string text = readText(sourceDir() / "data" / "cyclic_atoms_by_length.tsv");
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // the header
  std::vector<std::vector<std::uint64_t>> earlier(kLargestOrder + 1);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int n = 0;
    fields >> n;
    ASSERT_TRUE(n >= 1 && n <= kLargestOrder) << line.substr(0, 20);
    std::uint64_t count = 0;
    while (fields >> count) earlier[static_cast<std::size_t>(n)].push_back(count);
  }
  int compared = 0;
  for (const CensusRow& row : committedCensusTable().rows) {
    if (row.moduli.size() != 1) continue;
    const std::vector<std::uint64_t>& old = earlier[static_cast<std::size_t>(row.order)];
    if (old.empty()) continue;
    SCOPED_TRACE(groupName(row.moduli));
    ++compared;
    EXPECT_EQ(old[0], row.total);
    for (std::size_t l = 1; l <= static_cast<std::size_t>(kLengthColumns); ++l) {
      const std::uint64_t was = l < old.size() ? old[l] : 0;
      EXPECT_EQ(row.byLength[l - 1], was) << "length " << l;
    }
  }
  EXPECT_GE(compared, 32) << "Z_1 to Z_32 are in both tables";
}

}  // namespace
}  // namespace vandric::census
