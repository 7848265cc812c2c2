// Lengths 2 to 4 of every census row against a count by brute force over
// the group: the multisets of two, three or four non-zero elements with sum
// zero and no proper non-empty part of sum zero. Nothing of the program is
// used: the group is its own small model here, elements as mixed-radix
// indices with an addition table.

#include <gtest/gtest.h>

#include <array>

#include "data/census_table.h"

namespace vandric::census {
namespace {

struct SmallGroup {
  int order = 1;
  std::vector<int> sum;  // sum[a * order + b]
  std::vector<int> negative;

  explicit SmallGroup(const Moduli& moduli) : order(groupOrder(moduli)) {
    auto digits = [&](int x) {
      std::vector<int> d;
      for (int m : moduli) {
        d.push_back(x % m);
        x /= m;
      }
      return d;
    };
    auto index = [&](const std::vector<int>& d) {
      int x = 0;
      for (std::size_t i = moduli.size(); i-- > 0;) x = x * moduli[i] + d[i];
      return x;
    };
    sum.resize(static_cast<std::size_t>(order) * static_cast<std::size_t>(order));
    negative.resize(static_cast<std::size_t>(order));
    for (int a = 0; a < order; ++a) {
      const std::vector<int> da = digits(a);
      std::vector<int> dn(moduli.size());
      for (std::size_t i = 0; i < moduli.size(); ++i) dn[i] = (moduli[i] - da[i]) % moduli[i];
      negative[static_cast<std::size_t>(a)] = index(dn);
      for (int b = 0; b < order; ++b) {
        const std::vector<int> db = digits(b);
        std::vector<int> ds(moduli.size());
        for (std::size_t i = 0; i < moduli.size(); ++i) ds[i] = (da[i] + db[i]) % moduli[i];
        sum[static_cast<std::size_t>(a * order + b)] = index(ds);
      }
    }
  }
  int add(int a, int b) const { return sum[static_cast<std::size_t>(a * order + b)]; }
};

// Whether the terms (each non-zero) have a proper non-empty part of sum zero.
bool hasZeroSumPart(const SmallGroup& g, const std::array<int, 4>& terms, int length) {
  const unsigned whole = (1u << length) - 1;
  for (unsigned part = 1; part < whole; ++part) {
    int s = 0;
    for (int i = 0; i < length; ++i) {
      if (part & (1u << i)) s = g.add(s, terms[static_cast<std::size_t>(i)]);
    }
    if (s == 0) return true;
  }
  return false;
}

// The atoms of lengths 2, 3 and 4: each multiset once, as t1 <= t2 <= ...,
// its last term the negative of the sum of the others.
std::array<std::uint64_t, 3> shortAtoms(const SmallGroup& g) {
  std::array<std::uint64_t, 3> counts{};
  const int n = g.order;
  for (int a = 1; a < n; ++a) {
    if (g.negative[static_cast<std::size_t>(a)] >= a) ++counts[0];
    for (int b = a; b < n; ++b) {
      const int c3 = g.negative[static_cast<std::size_t>(g.add(a, b))];
      if (c3 >= b && !hasZeroSumPart(g, {a, b, c3, 0}, 3)) ++counts[1];
      for (int c = b; c < n; ++c) {
        const int d = g.negative[static_cast<std::size_t>(g.add(g.add(a, b), c))];
        if (d >= c && !hasZeroSumPart(g, {a, b, c, d}, 4)) ++counts[2];
      }
    }
  }
  return counts;
}

TEST(CensusShortAtoms, LengthsTwoToFourOfEveryRowMatchACountByBruteForce) {
  for (const CensusRow& row : committedCensusTable().rows) {
    SCOPED_TRACE(groupName(row.moduli));
    const std::array<std::uint64_t, 3> counts = shortAtoms(SmallGroup(row.moduli));
    for (int l = 2; l <= 4; ++l) {
      EXPECT_EQ(row.byLength[static_cast<std::size_t>(l - 1)],
                counts[static_cast<std::size_t>(l - 2)])
          << "length " << l;
    }
  }
}

}  // namespace
}  // namespace vandric::census
