// The tables of the atoms of lengths 4 and 5 of Z_n by index
// (data/index_length4.tsv, data/index_length5.tsv, made by
// bench/index_check.py): their shape, the facts known of the index, and
// their small rows against a count by brute force here, from the
// definitions alone.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "data/census_table.h"
#include "support/run_binary.h"

namespace vandric::census {
namespace {

struct IndexRow {
  int n = 0;
  std::uint64_t atoms = 0;
  std::vector<std::uint64_t> byIndex;  // [i - 1]: the atoms of index i
};

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

// The table of one length: a header row "n", "atoms of length L", "index 1"
// ... "index L/2", then one row per n from 1 on, every field a count.
std::vector<IndexRow> indexTable(int length) {
  const std::string path =
      (sourceDir() / "data" / ("index_length" + std::to_string(length) + ".tsv")).string();
  std::istringstream in(readText(path));
  std::string line;
  EXPECT_TRUE(std::getline(in, line)) << path;
  std::string header = "n\tatoms of length " + std::to_string(length);
  for (int i = 1; i <= length / 2; ++i) header += "\tindex " + std::to_string(i);
  EXPECT_EQ(line, header) << path;
  std::vector<IndexRow> rows;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields(line);
    EXPECT_EQ(f.size(), static_cast<std::size_t>(2 + length / 2)) << line;
    if (f.size() != static_cast<std::size_t>(2 + length / 2)) continue;
    for (const std::string& v : f)
      EXPECT_TRUE(!v.empty() && v.find_first_not_of("0123456789") == std::string::npos) << line;
    IndexRow row;
    row.n = std::stoi(f[0]);
    row.atoms = std::stoull(f[1]);
    for (std::size_t i = 2; i < f.size(); ++i) row.byIndex.push_back(std::stoull(f[i]));
    EXPECT_EQ(row.n, static_cast<int>(rows.size()) + 1) << "rows go n = 1, 2, 3, ...";
    EXPECT_EQ(std::accumulate(row.byIndex.begin(), row.byIndex.end(), std::uint64_t{0}), row.atoms)
        << "every atom has one index: " << line;
    rows.push_back(row);
  }
  return rows;
}

// ind(S) by the definition, over every generator.
int bruteIndex(const std::vector<int>& terms, int n) {
  long least = -1;
  for (int u = 1; u < n; ++u) {
    if (std::gcd(u, n) != 1) continue;
    long sum = 0;
    for (int t : terms) sum += static_cast<long>(u) * t % n;
    if (least < 0 || sum < least) least = sum;
  }
  return static_cast<int>(least / n);
}

// The atoms of one length over Z_n by index: nondecreasing terms, the last
// the negative of the others' sum, no proper non-empty part of sum zero.
std::map<int, std::uint64_t> bruteCounts(int n, int length) {
  std::map<int, std::uint64_t> counts;
  std::vector<int> terms(static_cast<std::size_t>(length));
  auto minimal = [&]() {
    const unsigned whole = (1u << length) - 1;
    for (unsigned part = 1; part < whole; ++part) {
      long s = 0;
      for (int i = 0; i < length; ++i)
        if (part & (1u << i)) s += terms[static_cast<std::size_t>(i)];
      if (s % n == 0) return false;
    }
    return true;
  };
  auto fill = [&](auto&& self, int at, int from, long sum) -> void {
    if (at == length - 1) {
      const int z = static_cast<int>((n - sum % n) % n);
      if (z < from || z == 0) return;
      terms[static_cast<std::size_t>(at)] = z;
      if (minimal()) ++counts[bruteIndex(terms, n)];
      return;
    }
    for (int x = from; x < n; ++x) {
      terms[static_cast<std::size_t>(at)] = x;
      self(self, at + 1, x, sum + x);
    }
  };
  fill(fill, 0, 1, 0);
  return counts;
}

TEST(IndexTables, LengthFourCoversEveryNUpTo1000AndLengthFiveTheSmallOnes) {
  EXPECT_GE(indexTable(4).size(), 1000u);
  EXPECT_GE(indexTable(5).size(), 100u);
}

// The conjecture the length-4 table checks: over Z_n with gcd(n, 6) = 1
// every atom of length 4 has index 1; and for n = 6, four atoms of length 4
// have index 1 and two (1 + 3 + 4 + 4 and 2 + 2 + 3 + 5) index 2.
TEST(IndexTables, EveryAtomOfLengthFourOverNCoprimeToSixHasIndexOne) {
  const std::vector<IndexRow> rows = indexTable(4);
  int coprime = 0;
  for (const IndexRow& row : rows)
    if (std::gcd(row.n, 6) == 1) {
      EXPECT_EQ(row.byIndex[1], 0u) << "Z_" << row.n;
      ++coprime;
    }
  EXPECT_GE(coprime, 333);
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(rows[5].atoms, 6u);
  EXPECT_EQ(rows[5].byIndex, (std::vector<std::uint64_t>{4, 2}));
  // Index 2 does occur for the others, from Z_6 on.
  std::uint64_t second = 0;
  for (const IndexRow& row : rows) second += row.byIndex[1];
  EXPECT_GT(second, 0u);
}

// The small rows of both tables, by brute force here.
TEST(IndexTables, SmallRowsAreTheCountsByTheDefinition) {
  for (const int length : {4, 5}) {
    const std::vector<IndexRow> rows = indexTable(length);
    const int last = length == 4 ? 60 : 30;
    ASSERT_GE(rows.size(), static_cast<std::size_t>(last));
    for (int n = 1; n <= last; ++n) {
      SCOPED_TRACE("Z_" + std::to_string(n) + ", length " + std::to_string(length));
      const std::map<int, std::uint64_t> counts = bruteCounts(n, length);
      const IndexRow& row = rows[static_cast<std::size_t>(n - 1)];
      std::uint64_t atoms = 0;
      for (const auto& [index, count] : counts) {
        atoms += count;
        ASSERT_GE(index, 1);
        ASSERT_LE(index, length / 2);
        EXPECT_EQ(row.byIndex[static_cast<std::size_t>(index - 1)], count) << "index " << index;
      }
      EXPECT_EQ(row.atoms, atoms);
    }
  }
}

// The atoms of length 4 are those of the census of the cyclic groups.
TEST(IndexTables, LengthFourAtomsAreThoseOfTheCyclicCensus) {
  const std::vector<IndexRow> rows = indexTable(4);
  std::istringstream in(readText(sourceDir() / "data" / "cyclic_atoms_by_length.tsv"));
  std::string line;
  std::getline(in, line);
  ASSERT_EQ(fields(line).at(5), "length 4");
  int compared = 0;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields(line);
    const int n = std::stoi(f.at(0));
    if (n > static_cast<int>(rows.size())) continue;
    EXPECT_EQ(std::to_string(rows[static_cast<std::size_t>(n - 1)].atoms), f.at(5)) << "Z_" << n;
    ++compared;
  }
  EXPECT_GE(compared, 100);
}

// Every atom of length at most 3 has index 1, over every Z_n up to 300: the
// program's own count with --index.
TEST(IndexTables, NoAtomOfAtMostThreeTermsHasIndexAboveOne) {
  for (int n = 2; n <= 300; ++n) {
    const e2e::Outcome run = e2e::runToEnd(
        VANDRIC_BINARY, {"/G[" + std::to_string(n) + "]", "--index", "/BU3", "/OFX", "/T2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::size_t at = run.out.find("----------Index Statistics----------\n");
    ASSERT_NE(at, std::string::npos);
    const std::string section = run.out.substr(at, run.out.find("\n\n", at) - at);
    EXPECT_EQ(section.find("\n2\t"), std::string::npos) << "Z_" << n << ":\n" << section;
    EXPECT_NE(section.find("1 distinct index."), std::string::npos) << section;
  }
}

}  // namespace
}  // namespace vandric::census
