/*
 * Checks groups built from a single modulus, reached through Settings::makeGroup() as the program
 * would. Elements are handles to objects the group stores, so arithmetic, lookup and iteration are
 * compared by handle and not by value. The later tests mark elements as leading or remove them
 * from the available list, and check that this changes listing order or availability but neither
 * indices nor arithmetic.
 */
#include "group/cyclic_group.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/element_texts.h"

namespace vandric {
namespace {

using grouptest::elementTexts;
using grouptest::text;
using grouptest::texts;

// Finds the group's stored handle for an integer, which may lie outside 0..n-1: in Z_6, -2 gives
// the handle of 4. The element built for the search is a temporary that ends with the statement;
// the returned handle belongs to the group.
ElementHandle residue(const EnumeratedGroup& g, std::int32_t v) {
  std::vector<std::int32_t> invariants;
  g.appendInvariants(invariants);
  return g.lookup(elementFromIntegers(invariants, {v}).element());
}

// The orders list has one entry per residue, starting at 0, and available is the expected list as
// text separated by spaces.
struct CyclicCase {
  std::int32_t n;
  std::vector<std::int32_t> forbidden;
  std::vector<std::int32_t> orders;  // by residue
  std::vector<std::int32_t> divisors;
  std::string available;
};

// The order of v in Z_n is n / gcd(n, v), so 8 in Z_12 has order 12 / 4 = 3. Forbidden orders thin
// out only the available list; element count, orders and divisors stay those of the full group.
// Zero is not listed as available in any case, which leaves Z_1 with an empty list.
TEST(CyclicGroupTest, OrdersDivisorsAndAvailable) {
  const std::vector<CyclicCase> cases = {
      {1, {}, {1}, {1}, ""},
      {2, {}, {1, 2}, {1, 2}, "1"},
      {6, {}, {1, 6, 3, 2, 3, 6}, {1, 2, 3, 6}, "1 2 3 4 5"},
      {6, {2}, {1, 6, 3, 2, 3, 6}, {1, 2, 3, 6}, "1 2 4 5"},
      {12,
       {},
       {1, 12, 6, 4, 3, 12, 2, 12, 3, 4, 6, 12},
       {1, 2, 3, 4, 6, 12},
       "1 2 3 4 5 6 7 8 9 10 11"},
      {12, {12}, {1, 12, 6, 4, 3, 12, 2, 12, 3, 4, 6, 12}, {1, 2, 3, 4, 6, 12}, "2 3 4 6 8 9 10"},
      // Forbidding order 1 or an order no element has changes nothing.
      {12,
       {1, 5, 12, 12},
       {1, 12, 6, 4, 3, 12, 2, 12, 3, 4, 6, 12},
       {1, 2, 3, 4, 6, 12},
       "2 3 4 6 8 9 10"},
      {9, {9, 3}, {1, 9, 9, 3, 9, 9, 3, 9, 9}, {1, 3, 9}, ""},
      {16,
       {},
       {1, 16, 8, 16, 4, 16, 8, 16, 2, 16, 8, 16, 4, 16, 8, 16},
       {1, 2, 4, 8, 16},
       "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"},
  };
  for (const CyclicCase& c : cases) {
    SCOPED_TRACE("Z_" + std::to_string(c.n) + " forbidden " +
                 ::testing::PrintToString(c.forbidden));
    Settings settings;
    // Has to come before makeGroup(), which reads the forbidden orders while building.
    settings.forbiddenOrders = c.forbidden;
    settings.makeGroup({c.n});
    const EnumeratedGroup& g = settings.group();
    // Fatal, because the loop below asks for elements 0 to n - 1.
    ASSERT_EQ(g.elementCount(), static_cast<std::size_t>(c.n));
    std::vector<std::int32_t> orders;
    for (std::int32_t v = 0; v < c.n; ++v) {
      ElementHandle h = g.elementAt(v);
      EXPECT_EQ(h->index, v);
      EXPECT_EQ(text(h), std::to_string(v));
      orders.push_back(g.order(h));
    }
    EXPECT_EQ(orders, c.orders);
    EXPECT_EQ(g.exponent, c.n);
    EXPECT_EQ(g.divisors, c.divisors);
    EXPECT_EQ(texts(g.available()), c.available);
  }
}

// Recomputes each order by counting additions until zero comes back, independently of how the
// group derives it. For 12 in Z_30 the sums run 12, 24, 6, 18, 0, so k ends at 5. Residue 0 skips
// the loop and keeps k = 1.
TEST(CyclicGroupTest, OrderMatchesRepeatedAddition) {
  for (std::int32_t n : {1, 7, 30, 64, 97, 360}) {
    SCOPED_TRACE("Z_" + std::to_string(n));
    Settings settings;
    settings.makeGroup({n});
    const EnumeratedGroup& g = settings.group();
    for (std::int32_t v = 0; v < n; ++v) {
      ElementHandle h = g.elementAt(v);
      std::int32_t k = 1;
      // The stop test compares handles, so it relies on add() returning the stored zero and not an
      // equal copy.
      for (ElementHandle s = h; s != g.zero(); s = g.add(s, h)) ++k;
      EXPECT_EQ(g.order(h), k) << "residue " << v;
    }
  }
}

// For 'n' the operand b is not used and is given as 0.
struct ArithmeticCase {
  std::int32_t n;
  char op;  // '+', '-', 'n' (negate a)
  std::int32_t a, b, result;
};

// Results wrap into 0..n-1: in Z_12, 7 + 8 = 15 becomes 3 and 2 - 5 = -3 becomes 9. Negating 0 has
// to give 0, not n.
TEST(CyclicGroupTest, ArithmeticReturnsStoredHandles) {
  const std::vector<ArithmeticCase> cases = {
      {1, '+', 0, 0, 0},    {1, 'n', 0, 0, 0},  {2, 'n', 1, 0, 1},  {2, '+', 1, 1, 0},
      {6, '+', 4, 5, 3},    {6, '-', 1, 4, 3},  {6, 'n', 0, 0, 0},  {12, '+', 7, 8, 3},
      {12, 'n', 5, 0, 7},   {12, '-', 2, 5, 9}, {12, '-', 0, 5, 7}, {12, '+', 11, 1, 0},
      {12, '-', 11, 11, 0}, {12, '+', 0, 6, 6},
  };
  for (const ArithmeticCase& c : cases) {
    SCOPED_TRACE("Z_" + std::to_string(c.n) + " " + std::to_string(c.a) + " " + c.op + " " +
                 std::to_string(c.b));
    Settings settings;
    settings.makeGroup({c.n});
    const EnumeratedGroup& g = settings.group();
    ElementHandle a = g.elementAt(c.a), b = g.elementAt(c.b);
    ElementHandle got = c.op == '+' ? g.add(a, b) : c.op == '-' ? g.subtract(a, b) : g.negate(a);
    EXPECT_EQ(got, g.elementAt(c.result)) << "got " << text(got);
  }
}

// Twelve elements allow an exhaustive check of all 144 ordered pairs.
TEST(CyclicGroupTest, GroupLawsHoldOnEveryPair) {
  Settings settings;
  settings.makeGroup({12});
  const EnumeratedGroup& g = settings.group();
  EXPECT_EQ(g.zero(), g.elementAt(0));
  for (auto a = g.begin(); a != g.end(); ++a) {
    EXPECT_EQ(g.subtract(*a, *a), g.zero());
    EXPECT_EQ(g.subtract(g.zero(), *a), g.negate(*a));
    EXPECT_EQ(g.add(*a, g.zero()), *a);
    for (auto b = g.begin(); b != g.end(); ++b) EXPECT_EQ(g.add(*a, *b), g.add(*b, *a));
  }
}

TEST(CyclicGroupTest, NameInvariantsAndLengthBound) {
  for (std::int32_t n : {1, 3, 12, 2048}) {
    Settings settings;
    settings.makeGroup({n});
    const EnumeratedGroup& g = settings.group();
    // A single modulus has to produce a CyclicGroup, not a direct sum with one component.
    EXPECT_NE(dynamic_cast<const CyclicGroup*>(&g), nullptr) << n;
    EXPECT_EQ(g.name(), std::to_string(n));
    // The 99 is there to be kept: a sum can only collect the invariants of its parts if each call
    // adds to the list.
    std::vector<std::int32_t> invariants = {99};
    g.appendInvariants(invariants);
    EXPECT_EQ(invariants, (std::vector<std::int32_t>{99, n})) << "appends without clearing";
    EXPECT_EQ(g.lengthBound(), n - 1);
    // With no size preset, the block size is one more than the length bound, here n - 1 + 1.
    EXPECT_EQ(settings.blockSize, n);
  }
}

// Z_6 with residue 4 marked leading, as /OS leaves it.
class LeadingMarkTest : public ::testing::Test {
 protected:
  // Both pointers refer to the group held by the settings member, which lives as long as the
  // fixture. Each test gets a fresh fixture, so marks do not carry over.
  void SetUp() override {
    settings.makeGroup({6});
    g = &settings.group();
    four = g->elementAt(4);
    g->markLeading(four);
  }
  Settings settings;
  EnumeratedGroup* g = nullptr;
  ElementHandle four = nullptr;
};

// Marking moves the element to the front of the iteration and of available(), without adding a
// second entry.
TEST_F(LeadingMarkTest, LeadingElementComesFirstEverywhere) {
  EXPECT_TRUE(four->leading);
  EXPECT_EQ(texts(g->available()), "4 1 2 3 5");
  EXPECT_EQ(elementTexts(*g), "4 0 1 2 3 5");
  EXPECT_EQ(g->elementCount(), 6u);
}

// The index stays tied to the value and not to the place in the iteration: 4 is now listed first,
// yet elementAt(4) still finds it. Sums such as 1 + 3 must reach the same handle.
TEST_F(LeadingMarkTest, ArithmeticAndLookupFindTheMarkedHandle) {
  EXPECT_EQ(g->add(g->elementAt(1), g->elementAt(3)), four);
  EXPECT_EQ(g->negate(g->elementAt(2)), four);
  EXPECT_EQ(residue(*g, 4), four);
  EXPECT_EQ(residue(*g, -2), four);
  EXPECT_EQ(g->order(four), 3);
  EXPECT_EQ(four->index, 4);
  EXPECT_EQ(g->elementAt(4), four);
}

TEST_F(LeadingMarkTest, MarkingTwiceChangesNothing) {
  g->markLeading(four);
  EXPECT_EQ(texts(g->available()), "4 1 2 3 5");
  EXPECT_EQ(elementTexts(*g), "4 0 1 2 3 5");
}

// The marks are set in the order 4, 2, 0 but listed as 0, 2, 4. Zero leads the iteration only,
// since marking does not make it available.
TEST_F(LeadingMarkTest, LeadingElementsKeepValueOrderAmongThemselves) {
  g->markLeading(g->elementAt(2));
  g->markLeading(g->elementAt(0));
  EXPECT_EQ(texts(g->available()), "2 4 1 3 5");
  EXPECT_EQ(elementTexts(*g), "0 2 4 1 3 5");
}

// Removal comes first here to show that marking moves an available entry but does not bring a
// removed one back.
TEST_F(LeadingMarkTest, MarkingAnUnavailableElementKeepsItUnavailable) {
  g->removeAvailable(g->elementAt(3));
  g->markLeading(g->elementAt(3));
  EXPECT_EQ(texts(g->available()), "4 1 2 5");
  EXPECT_EQ(elementTexts(*g), "3 4 0 1 2 5");
}

// Zero is not in the list to begin with, so removing it is harmless. A removed element remains
// part of the group, as the unchanged count and iteration show.
TEST(RemoveAvailableTest, RemovesOnceAndIgnoresZeroAndRepeats) {
  Settings settings;
  settings.makeGroup({6});
  EnumeratedGroup& g = settings.group();
  g.removeAvailable(g.zero());
  EXPECT_EQ(texts(g.available()), "1 2 3 4 5");
  g.removeAvailable(g.elementAt(3));
  EXPECT_EQ(texts(g.available()), "1 2 4 5");
  g.removeAvailable(g.elementAt(3));
  EXPECT_EQ(texts(g.available()), "1 2 4 5");
  EXPECT_EQ(g.elementCount(), 6u);
  EXPECT_EQ(elementTexts(g), "0 1 2 3 4 5");
}

}  // namespace
}  // namespace vandric
