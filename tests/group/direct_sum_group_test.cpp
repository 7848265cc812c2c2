/*
 * Checks groups built from several moduli or from none, whose elements are tuples with one residue
 * per modulus. Small sums are compared with tables worked out by hand, and orders also with
 * repeated addition. The last tests cover the limits of building: which moduli groupBuildProblem()
 * refuses, that makeGroup() throws with the same text and keeps the earlier state, and that a sum
 * of four million elements still indexes correctly.
 */
#include "group/direct_sum_group.h"
#include "group/build_group.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/exception.h"
#include "config/settings.h"
#include "support/element_texts.h"

namespace vandric {
namespace {

using grouptest::elementTexts;
using grouptest::text;
using grouptest::texts;

// Finds the stored handle for a tuple given as one integer per modulus, each reduced by its own
// modulus. Equal tuples thus give equal handles, which the comparisons below depend on.
ElementHandle tuple(const EnumeratedGroup& g, const std::vector<std::int32_t>& values) {
  std::vector<std::int32_t> invariants;
  g.appendInvariants(invariants);
  return g.lookup(elementFromIntegers(invariants, values).element());
}

// Z_2+Z_4 is small enough to list in full, yet has different moduli, so a mix-up of the two
// components would show.
class Z2PlusZ4Test : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.makeGroup({2, 4});
    g = &settings.group();
  }
  Settings settings;
  EnumeratedGroup* g = nullptr;
};

// The last component runs fastest, so (a,b) has index 4a + b and (1,3) is element 7. An order is
// the least common multiple of the component orders: (1,2) gives lcm(2, 2) = 2.
TEST_F(Z2PlusZ4Test, ElementsOrdersAndAvailable) {
  EXPECT_NE(dynamic_cast<DirectSumGroup*>(g), nullptr);
  EXPECT_EQ(g->elementCount(), 8u);
  EXPECT_EQ(elementTexts(*g), "0,0 0,1 0,2 0,3 1,0 1,1 1,2 1,3");
  std::vector<std::int32_t> orders;
  for (auto it = g->begin(); it != g->end(); ++it) orders.push_back(g->order(*it));
  EXPECT_EQ(orders, (std::vector<std::int32_t>{1, 4, 2, 4, 2, 4, 2, 4}));
  EXPECT_EQ(texts(g->available()), "0,1 0,2 0,3 1,0 1,1 1,2 1,3");
  EXPECT_EQ(g->exponent, 4);
  EXPECT_EQ(g->divisors, (std::vector<std::int32_t>{1, 2, 4}));
  for (std::int32_t i = 0; i < 8; ++i) EXPECT_EQ(g->elementAt(i)->index, i);
}

// A tuple holds handles to the component groups' own residues, so they too can be compared by
// handle. The casts are valid because two moduli build a DirectSumGroup.
TEST_F(Z2PlusZ4Test, TupleComponentsAreTheComponentGroupsStoredResidues) {
  const auto& sum = static_cast<const DirectSumGroup&>(*g);
  const auto& e = static_cast<const DirectSumElement&>(*tuple(*g, {1, 3}));
  ASSERT_EQ(e.componentCount(), 2u);
  EXPECT_EQ(e.components[0], sum.components[0]->elementAt(1));
  EXPECT_EQ(e.components[1], sum.components[1]->elementAt(3));
}

// Each component wraps by its own modulus: (1,3) + (1,2) = (2,5) becomes (0,1), and (0,1) - (1,3)
// = (-1,-2) becomes (1,2).
TEST_F(Z2PlusZ4Test, Arithmetic) {
  EXPECT_EQ(g->add(tuple(*g, {1, 3}), tuple(*g, {1, 2})), tuple(*g, {0, 1}));
  EXPECT_EQ(g->negate(tuple(*g, {1, 1})), tuple(*g, {1, 3}));
  EXPECT_EQ(g->negate(tuple(*g, {0, 2})), tuple(*g, {0, 2}));
  EXPECT_EQ(g->subtract(tuple(*g, {0, 1}), tuple(*g, {1, 3})), tuple(*g, {1, 2}));
  EXPECT_EQ(g->zero(), tuple(*g, {0, 0}));
  EXPECT_EQ(text(tuple(*g, {1, 3})), "1,3");
  for (auto a = g->begin(); a != g->end(); ++a) {
    EXPECT_EQ(g->subtract(*a, *a), g->zero()) << text(*a);
    EXPECT_EQ(g->subtract(g->zero(), *a), g->negate(*a)) << text(*a);
    for (auto b = g->begin(); b != g->end(); ++b) {
      EXPECT_EQ(g->add(*a, *b), g->add(*b, *a)) << text(*a) << " + " << text(*b);
    }
  }
}

TEST_F(Z2PlusZ4Test, NameInvariantsLengthBoundAndBlockSize) {
  EXPECT_EQ(g->name(), "2 4");
  std::vector<std::int32_t> invariants;
  g->appendInvariants(invariants);
  EXPECT_EQ(invariants, (std::vector<std::int32_t>{2, 4}));
  // The bound adds up each modulus less one, plus one: 1 + 3 + 1 = 5. A cyclic group's bound is n
  // - 1, without the extra one.
  EXPECT_EQ(g->lengthBound(), 5);
  EXPECT_EQ(settings.blockSize, 6);
}

// Marking changes the listing order, so lookup must still find a tuple that has left its sorted
// place. Both (2,-3) and (1,2) + (1,3) reduce to (0,1) and must reach the marked handle.
TEST_F(Z2PlusZ4Test, LookupFindsLeadingTuples) {
  ElementHandle marked = tuple(*g, {0, 1});
  g->markLeading(marked);
  EXPECT_EQ(elementTexts(*g), "0,1 0,0 0,2 0,3 1,0 1,1 1,2 1,3");
  EXPECT_EQ(texts(g->available()), "0,1 0,2 0,3 1,0 1,1 1,2 1,3");
  EXPECT_EQ(tuple(*g, {0, 1}), marked);
  EXPECT_EQ(tuple(*g, {2, -3}), marked);
  EXPECT_EQ(g->add(tuple(*g, {1, 2}), tuple(*g, {1, 3})), marked);
  EXPECT_EQ(g->order(marked), 4);

  g->markLeading(tuple(*g, {1, 0}));
  EXPECT_EQ(texts(g->available()), "0,1 1,0 0,2 0,3 1,1 1,2 1,3");
}

TEST(DirectSumGroupTest, OrdersAreLcmsOfComponentOrders) {
  Settings settings;
  settings.makeGroup({2, 6, 12});
  const EnumeratedGroup& g = settings.group();
  EXPECT_EQ(g.elementCount(), 144u);
  EXPECT_EQ(g.exponent, 12);
  EXPECT_EQ(g.divisors, (std::vector<std::int32_t>{1, 2, 3, 4, 6, 12}));
  // Check against the definition: the least k >= 1 with k*h = 0.
  for (auto it = g.begin(); it != g.end(); ++it) {
    std::int32_t k = 1;
    for (ElementHandle s = *it; s != g.zero(); s = g.add(s, *it)) ++k;
    EXPECT_EQ(g.order(*it), k) << text(*it);
  }
  // The component orders are 2, 3 and 4, with least common multiple 12. In the next line they are
  // all 2, and in the last one 1, 3 and 3.
  EXPECT_EQ(g.order(tuple(g, {1, 2, 3})), 12);
  EXPECT_EQ(g.order(tuple(g, {1, 3, 6})), 2);
  EXPECT_EQ(g.order(tuple(g, {0, 2, 8})), 3);
}

// Both (1,1) and (1,2) have order lcm(2, 3) = 6, so forbidding 6 leaves three of the five nonzero
// elements.
TEST(DirectSumGroupTest, Z2PlusZ3OrderAndForbiddenOrders) {
  Settings settings;
  settings.forbiddenOrders = {6};
  settings.makeGroup({2, 3});
  const EnumeratedGroup& g = settings.group();
  EXPECT_EQ(elementTexts(g), "0,0 0,1 0,2 1,0 1,1 1,2");
  EXPECT_EQ(texts(g.available()), "0,1 0,2 1,0");
  EXPECT_EQ(g.exponent, 3) << "largest component exponent";
  EXPECT_EQ(g.lengthBound(), 4);
}

// With no moduli the only element is the empty tuple, which is also zero. It differs from Z_1,
// which has exponent 1 and divisor 1: here the exponent is 0 and there are no divisors. The length
// bound is an empty sum plus one, and the block size one more than that.
TEST(DirectSumGroupTest, EmptySumIsTheTrivialGroup) {
  Settings settings;
  settings.makeGroup({});
  const EnumeratedGroup& g = settings.group();
  EXPECT_NE(dynamic_cast<const DirectSumGroup*>(&g), nullptr);
  EXPECT_EQ(g.elementCount(), 1u);
  EXPECT_EQ(g.name(), "");
  EXPECT_EQ(text(g.zero()), "");
  EXPECT_EQ(g.order(g.zero()), 1);
  EXPECT_EQ(g.add(g.zero(), g.zero()), g.zero());
  EXPECT_EQ(g.negate(g.zero()), g.zero());
  EXPECT_EQ(tuple(g, {}), g.zero());
  EXPECT_TRUE(g.available().empty());
  EXPECT_EQ(g.exponent, 0);
  EXPECT_TRUE(g.divisors.empty());
  EXPECT_EQ(g.lengthBound(), 1);
  EXPECT_EQ(settings.blockSize, 2);
  std::vector<std::int32_t> invariants;
  g.appendInvariants(invariants);
  EXPECT_TRUE(invariants.empty());
}

struct RefusalCase {
  std::vector<std::int32_t> moduli;
  std::string problem;
};

// groupBuildProblem() gives the reason without building, and makeGroup() has to throw with the
// same text. One bad modulus among good ones is enough, and 16777217 is the smallest modulus that
// is too large. For the 65536 row the limit is already passed at the second factor, where the
// product is 2^32.
TEST(MakeGroupTest, RefusesModuliThatCannotBeBuilt) {
  const std::string tooBig =
      "The group has more than 16777216 elements, too many to hold in memory.";
  const std::vector<RefusalCase> cases = {
      {{0}, "Every modulus must be at least 1."},
      {{-3}, "Every modulus must be at least 1."},
      {{2, 0, 4}, "Every modulus must be at least 1."},
      {{8192, 8192}, tooBig},
      {{16777217}, tooBig},
      // The product would overflow 64 bits without the early stop.
      {{65536, 65536, 65536, 65536, 65536}, tooBig},
      {{2147483647, 2147483647, 2147483647}, tooBig},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.moduli));
    EXPECT_EQ(groupBuildProblem(c.moduli), c.problem);
    Settings settings;
    try {
      settings.makeGroup(c.moduli);
      ADD_FAILURE() << "no exception";
    } catch (const RunException& e) {
      EXPECT_EQ(e.message(), c.problem);
    }
    EXPECT_FALSE(settings.hasGroup());
    EXPECT_EQ(settings.blockSize, 0);
  }
}

TEST(MakeGroupTest, RefusalKeepsTheEarlierGroup) {
  Settings settings;
  settings.makeGroup({4});
  EXPECT_THROW(settings.makeGroup({0}), RunException);
  ASSERT_TRUE(settings.hasGroup());
  EXPECT_EQ(settings.group().name(), "4");
}

// An empty string means the moduli are accepted. 4096 * 4096 is exactly 16777216, so the limit
// itself is allowed. Only the check is called, so no large group is built here.
TEST(MakeGroupTest, AcceptsGroupsUpToTheLimit) {
  for (const std::vector<std::int32_t>& moduli :
       {std::vector<std::int32_t>{1}, {1, 1}, {4096, 4096}, {16777216}}) {
    EXPECT_EQ(groupBuildProblem(moduli), "") << ::testing::PrintToString(moduli);
  }
}

// 2048 * 2048 is 2^22 elements, all but zero available. The last tuple has index 2047 * 2048 +
// 2047 = 2^22 - 1, and adding (1,1) wraps both components to zero. For (1024,512) the component
// orders are 2 and 4, giving 4.
TEST(MakeGroupTest, BuildsALargeDirectSum) {
  Settings settings;
  settings.makeGroup({2048, 2048});
  const EnumeratedGroup& g = settings.group();
  EXPECT_EQ(g.elementCount(), std::size_t{1} << 22);
  EXPECT_EQ(g.available().size(), (std::size_t{1} << 22) - 1);
  EXPECT_EQ(g.lengthBound(), 4095);
  ElementHandle last = tuple(g, {2047, 2047});
  EXPECT_EQ(last->index, (1 << 22) - 1);
  EXPECT_EQ(g.order(last), 2048);
  EXPECT_EQ(g.order(tuple(g, {1024, 512})), 4);
  EXPECT_EQ(g.add(last, tuple(g, {1, 1})), g.zero());
  EXPECT_EQ(*std::prev(g.end()), last);
}

}  // namespace
}  // namespace vandric
