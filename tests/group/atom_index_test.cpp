#include "group/atom_index.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace vandric {
namespace {

// ind(S) by the definition: the least sum over the generators g of the
// multiples a in [1, n] of g that the terms are, over n.
std::int32_t definedIndex(const std::vector<Element>& terms, std::int32_t n) {
  std::int64_t least = -1;
  for (std::int32_t u = 1; u <= std::max(n - 1, 1); ++u) {
    if (std::gcd(u, n) != 1) continue;
    std::int64_t sum = 0;
    for (Element t : terms) {
      const std::int64_t a = std::int64_t{u} * t % n;
      sum += a == 0 ? n : a;
    }
    if (least < 0 || sum < least) least = sum;
  }
  return static_cast<std::int32_t>(least / n);
}

bool zeroSumFree(const std::vector<Element>& terms, std::int32_t n) {
  const std::size_t parts = std::size_t{1} << terms.size();
  for (std::size_t part = 1; part < parts; ++part) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < terms.size(); ++i)
      if ((part >> i) & 1) sum += terms[i];
    if (sum % n == 0) return false;
  }
  return true;
}

// Every atom of up to five terms over Z_n, n up to 40 (and one group whose
// products are worked out rather than tabled): its index from its terms,
// and from the sums of its prefix and its last term but one, as the search
// takes it, is the index by the definition. After an atom of index 1 the
// hint names a unit that gives it: the next search starts there.
TEST(CyclicIndex, EveryShortAtomHasItsIndexByTheDefinition) {
  std::vector<std::int32_t> groups;
  for (std::int32_t n = 1; n <= 40; ++n) groups.push_back(n);
  groups.push_back(8209);
  for (std::int32_t n : groups) {
    SCOPED_TRACE(n);
    const CyclicIndex index(n);
    EXPECT_EQ(index.tabled(), n <= 40);
    // What a run's footprint takes it to cost, without making it.
    EXPECT_EQ(CyclicIndex::widthFor(n), index.width());
    EXPECT_EQ(CyclicIndex::tableBytesFor(n), index.tabled() ? 2 * index.width() * n : 0);
    std::size_t hint = 0;
    long checked = 0;
    std::vector<Element> terms;
    // Nondecreasing prefixes of up to four terms, each closed by -sum.
    auto visit = [&](auto&& self, Element from) -> void {
      if (!terms.empty()) {
        std::int64_t sum = 0;
        for (Element t : terms) sum += t;
        const auto z = static_cast<Element>((n - sum % n) % n);
        std::vector<Element> atom = terms;
        atom.push_back(z);
        if (z >= terms.back() && z != 0 && zeroSumFree(terms, n)) {
          const std::int32_t expected = definedIndex(atom, n);
          EXPECT_EQ(index.indexOfTerms(atom), expected);
          // The search's way: the sums of all but the last two terms, then
          // the last term of the prefix.
          std::vector<std::int64_t> sums(index.width(), 0);
          for (std::size_t i = 0; i + 1 < terms.size(); ++i)
            index.addTerm(sums.data(), sums.data(), terms[i]);
          const auto length = static_cast<std::int64_t>(terms.size()) - 1;
          EXPECT_EQ(index.closingIndex(sums.data(), terms.back(), length, hint), expected);
          // And from the node's open units alone, the only ones that can
          // give index 1: none of the others does.
          std::vector<std::uint32_t> open(index.width() + 1);
          const std::size_t openCount = index.openUnits(sums.data(), length, open.data());
          std::size_t unused = 0;
          EXPECT_EQ(index.closingIndexOpen(sums.data(), terms.back(), length, open.data(),
                                           openCount, unused),
                    expected);
          if (openCount == 0) {
            EXPECT_GE(expected, 2);
          }
          if (expected == 1) {
            std::size_t again = hint;
            std::vector<std::int64_t> one(index.width(), 0);
            index.addTerm(sums.data(), one.data(), terms.back());
            // Only the unit at the hint is tried first, and it suffices.
            const std::int64_t q = one[hint];
            EXPECT_TRUE(q < n || (length + 1) * n - q < n) << q;
            EXPECT_EQ(index.closingIndex(sums.data(), terms.back(), length, again), 1);
            EXPECT_EQ(again, hint);
          }
          ++checked;
        }
      }
      if (terms.size() == 4 || (n > 40 && terms.size() == 2)) return;
      for (Element x = from; x < n && (n <= 40 || x < from + 3); ++x) {
        terms.push_back(x);
        self(self, x);
        terms.pop_back();
      }
    };
    visit(visit, 1);
    if (n > 2) {
      EXPECT_GT(checked, 0);
    }
  }
}

}  // namespace
}  // namespace vandric
