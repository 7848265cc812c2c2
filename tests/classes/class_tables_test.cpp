/*
 * Checks the ordering, the text form and the interning of order classes and multiplicity classes.
 * Small builders make the classes from plain lists, and the `text` overloads turn them into
 * strings, both for the expected values and for failure messages. The ordering tests pass a list
 * already in its expected order to one template, which tries the comparison on its pairs in both
 * directions. The interning test compares addresses, since equal classes must lead to the same
 * object.
 */
#include "classes/class_tables.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vandric {
namespace {

// Pairs each divisor with the count at the same index, so `counts` must be at least as long as
// `divisors`. Zero counts stay as entries: {1, 2, 4} with {0, 0, 2} gives (1, 0), (2, 0), (4, 2).
OrderClass orderClass(const std::vector<std::int32_t>& divisors,
                      const std::vector<std::int32_t>& counts) {
  OrderClass c;
  for (std::size_t i = 0; i < divisors.size(); ++i) c.entries.emplace_back(divisors[i], counts[i]);
  return c;
}

std::string text(const OrderClass& c) {
  std::ostringstream out;
  writeOrderClass(out, c);
  return out.str();
}

std::string text(const MultiplicityClass& c) {
  std::ostringstream out;
  writeMultiplicityClass(out, c);
  return out.str();
}

// Checks that `ascending` is strictly increasing under `less`, pair by pair,
// and that no element is less than itself.
template <typename T, typename Less>
void expectStrictlyAscending(const std::vector<T>& ascending, Less less) {
  // Comparing all pairs, not just neighbours, also shows up a comparison that is not transitive;
  // nine classes give 36 pairs. A comparison that acts as "less or equal" fails on the element
  // against itself.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    EXPECT_FALSE(less(ascending[i], ascending[i])) << "irreflexive at " << text(ascending[i]);
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      EXPECT_TRUE(less(ascending[i], ascending[j]))
          << text(ascending[i]) << " before " << text(ascending[j]);
      EXPECT_FALSE(less(ascending[j], ascending[i]))
          << text(ascending[j]) << " not before " << text(ascending[i]);
    }
  }
}

TEST(ClassTables, OrderClassesCompareByCountsFromTheSmallestDivisor) {
  const std::vector<std::int32_t> z4 = {1, 2, 4};
  // Fewer terms of order 2 first, whatever the terms of order 4.
  expectStrictlyAscending(
      std::vector<OrderClass>{orderClass(z4, {0, 0, 2}), orderClass(z4, {0, 0, 4}),
                              orderClass(z4, {0, 1, 2}), orderClass(z4, {0, 2, 0})},
      orderClassLess);
}

// The length is the sum of the multiplicities, not the number of entries: {3} has length 3 and
// comes before {1, 1, 1, 1} with length 4. Within length 4 the lists compare entry by entry, so
// {4} comes last.
TEST(ClassTables, MultiplicityClassesCompareByLengthThenByList) {
  auto mc = [](std::vector<std::int32_t> m) { return MultiplicityClass{std::move(m)}; };
  expectStrictlyAscending(
      std::vector<MultiplicityClass>{mc({1, 1}), mc({2}), mc({3}), mc({1, 1, 1, 1}), mc({1, 1, 2}),
                                     mc({1, 3}), mc({2, 2}), mc({4}), mc({1, 1, 1, 1, 1})},
      multiplicityClassLess);
}

TEST(ClassTables, CombinedClassesCompareByMultiplicityFirst) {
  const std::vector<std::int32_t> z4 = {1, 2, 4};
  const OrderClass low = orderClass(z4, {0, 0, 4});
  const OrderClass high = orderClass(z4, {0, 2, 2});
  // The lengths are 2 and 1 + 1 + 2 = 4, so the multiplicity class puts the first pair in order
  // although its order class, `high`, is the greater one.
  const MultiplicityClass shortMc{{2}};
  const MultiplicityClass longMc{{1, 1, 2}};
  const MultiplicityClass longMcCopy{{1, 1, 2}};
  const CombinedClassLess less;
  EXPECT_TRUE(less({&shortMc, &high}, {&longMc, &low}));
  EXPECT_FALSE(less({&longMc, &low}, {&shortMc, &high}));
  // Equal multiplicity classes (different objects): the order class decides.
  EXPECT_TRUE(less({&longMc, &low}, {&longMcCopy, &high}));
  EXPECT_FALSE(less({&longMcCopy, &high}, {&longMc, &low}));
  // Equal contents behind different pointers are not less than each other, so an ordered container
  // takes them as the same key.
  EXPECT_FALSE(less({&longMc, &low}, {&longMcCopy, &low}));
}

// The brackets remain even when all counts are zero, which gives "()".
TEST(ClassTables, OrderClassTextLeavesOutZeroCounts) {
  const struct {
    std::vector<std::int32_t> divisors, counts;
    const char* expected;
  } cases[] = {
      {{1, 2, 3, 6}, {0, 0, 1, 2}, "(3:1, 6:2)"},
      {{1, 2, 4}, {0, 0, 2}, "(4:2)"},
      {{1, 2, 4}, {0, 1, 2}, "(2:1, 4:2)"},
      {{1, 2, 4}, {0, 2, 0}, "(2:2)"},
      {{1, 2, 4}, {0, 0, 0}, "()"},
      {{1, 2, 5, 10}, {0, 12, 0, 3}, "(2:12, 10:3)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(orderClass(c.divisors, c.counts)), c.expected);
  }
}

TEST(ClassTables, MultiplicityClassTextLabelsPositionsFromA) {
  // A multiplicity of 1 is written without an exponent, so {1, 12} becomes "ab^12".
  const struct {
    std::vector<std::int32_t> multiplicities;
    std::string expected;
  } cases[] = {
      {{1, 1, 2}, "abc^2"},
      {{2, 2}, "a^2b^2"},
      {{4}, "a^4"},
      {{1, 1, 1, 1}, "abcd"},
      {{1, 12}, "ab^12"},
      {{}, ""},
      // Past z the labels continue with the following ASCII characters.
      {std::vector<std::int32_t>(26, 1), "abcdefghijklmnopqrstuvwxyz"},
      {[] {
         std::vector<std::int32_t> m(28, 1);
         // Index 25 is "z"; index 27 is "|", as 97 + 27 = 124 in ASCII, and carries the exponent.
         m.back() = 3;
         return m;
       }(),
       "abcdefghijklmnopqrstuvwxyz{|^3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(MultiplicityClass{c.multiplicities}), c.expected);
  }
}

// The references `a` and `b` are used again after further intern() calls, so adding a class must
// not move those already stored.
TEST(ClassTables, InterningGivesOneObjectPerDistinctClass) {
  ClassInterner interner;
  const std::vector<std::int32_t> z4 = {1, 2, 4};
  const OrderClass& a = interner.intern(orderClass(z4, {0, 0, 2}));
  const OrderClass& b = interner.intern(orderClass(z4, {0, 2, 0}));
  EXPECT_NE(&a, &b);
  EXPECT_EQ(&interner.intern(orderClass(z4, {0, 0, 2})), &a);
  EXPECT_EQ(&interner.intern(orderClass(z4, {0, 2, 0})), &b);
  EXPECT_EQ(interner.orderClassCount(), 2u);
  EXPECT_EQ(text(a), "(4:2)");

  const MultiplicityClass& m = interner.intern(MultiplicityClass{{1, 2}});
  // A class object owned by the caller is copied, never kept.
  MultiplicityClass probe{{1, 2}};
  EXPECT_EQ(&interner.intern(probe), &m);
  EXPECT_NE(&interner.intern(probe), &probe);
  EXPECT_NE(&interner.intern(MultiplicityClass{{3}}), &m);
  // Four calls with {1, 2}, {1, 2}, {1, 2} and {3} leave two classes, counted apart from the order
  // classes.
  EXPECT_EQ(interner.multiplicityClassCount(), 2u);
}

}  // namespace
}  // namespace vandric
