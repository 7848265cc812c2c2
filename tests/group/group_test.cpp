#include "group/group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "group/build_group.h"
#include "support/element_texts.h"

namespace vandric {
namespace {

using grouptest::valueOrderTexts;
using Ints = std::vector<std::int32_t>;

// The least k >= 1 with k*e = 0, by repeated addition.
std::int32_t orderByAddition(const Group& g, Element e) {
  // s holds k*e throughout. For 2 in Z_6 it runs through 2, 4, 0 and k ends at 3; zero skips the
  // loop and gets order 1.
  std::int32_t k = 1;
  for (Element s = e; s != g.zero(); s = g.add(s, e)) ++k;
  return k;
}

struct GroupCase {
  Ints moduli;
  std::string name;
  std::string elements;  // every element in value order
  Ints orders;           // by element
  Ints divisors;
  // The expected values are m - 1 for a single modulus m, and otherwise 1 plus the sum of m - 1
  // over the moduli: 1 + 1 + 3 = 5 for {2, 4}, and 1 for no moduli.
  std::int32_t lengthBound;
};

// Which of these elements a run takes is the run's (ElementChoice); its
// tests hold the forbidden orders of these groups.
TEST(GroupTest, ElementsOrdersAndDivisors) {
  const std::vector<GroupCase> cases = {
      {{1}, "1", "0", {1}, {1}, 0},
      {{2}, "2", "0 1", {1, 2}, {1, 2}, 1},
      {{6}, "6", "0 1 2 3 4 5", {1, 6, 3, 2, 3, 6}, {1, 2, 3, 6}, 5},
      {{12},
       "12",
       "0 1 2 3 4 5 6 7 8 9 10 11",
       {1, 12, 6, 4, 3, 12, 2, 12, 3, 4, 6, 12},
       {1, 2, 3, 4, 6, 12},
       11},
      {{9}, "9", "0 1 2 3 4 5 6 7 8", {1, 9, 9, 3, 9, 9, 3, 9, 9}, {1, 3, 9}, 8},
      {{2, 4}, "2 4", "0,0 0,1 0,2 0,3 1,0 1,1 1,2 1,3", {1, 4, 2, 4, 2, 4, 2, 4}, {1, 2, 4}, 5},
      {{2, 3}, "2 3", "0,0 0,1 0,2 1,0 1,1 1,2", {1, 3, 3, 2, 6, 6}, {1, 2, 3, 6}, 4},
      // The empty sum is the trivial group.
      {{}, "", "", {1}, {1}, 1},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE("moduli " + ::testing::PrintToString(c.moduli));
    const Group g(c.moduli);
    EXPECT_EQ(g.name(), c.name);
    EXPECT_EQ(g.moduli(), c.moduli);
    EXPECT_EQ(valueOrderTexts(g), c.elements);
    Ints orders;
    for (Element e = 0; e < g.elementCount(); ++e) orders.push_back(g.order(e));
    EXPECT_EQ(orders, c.orders);
    EXPECT_EQ(g.divisors(), c.divisors);
    EXPECT_EQ(g.exponent(), c.divisors.back());
    EXPECT_EQ(g.lengthBound(), c.lengthBound);
  }
}

// Equal groups are the same moduli: what the equality compares is what a run
// may rely on being untouched.
TEST(GroupTest, GroupsOfTheSameModuliAreEqual) {
  EXPECT_EQ(Group({2, 4}), Group({2, 4}));
  EXPECT_EQ(Group({}), Group({}));
  EXPECT_NE(Group({2, 4}), Group({8}));
  EXPECT_NE(Group({2, 4}), Group({4, 2}));
  EXPECT_NE(Group({2, 2, 2}), Group({2, 4}));
}

TEST(GroupTest, OrdersMatchRepeatedAddition) {
  // Cyclic groups, chains, and moduli that are no chain (the model takes any).
  for (const Ints& moduli : {Ints{7}, Ints{64}, Ints{97}, Ints{360}, Ints{2, 6, 12}, Ints{3, 3, 3},
                             Ints{4, 6}, Ints{2, 2, 2, 2, 2}, Ints{5, 25}}) {
    SCOPED_TRACE(::testing::PrintToString(moduli));
    const Group g(moduli);
    for (Element e = 0; e < g.elementCount(); ++e) {
      ASSERT_EQ(g.order(e), orderByAddition(g, e)) << g.text(e);
      EXPECT_EQ(g.divisors()[g.orderIndex(e)], g.order(e));
    }
  }
}

TEST(GroupTest, ArithmeticFollowsTheResidues) {
  const struct {
    Ints moduli;
    Ints a, b, sum, negativeOfA;
  } cases[] = {
      {{1}, {0}, {0}, {0}, {0}},
      {{2}, {1}, {1}, {0}, {1}},
      {{6}, {4}, {5}, {3}, {2}},
      {{12}, {7}, {8}, {3}, {5}},
      {{12}, {11}, {1}, {0}, {1}},
      {{12}, {0}, {6}, {6}, {0}},
      {{2, 4}, {1, 3}, {1, 2}, {0, 1}, {1, 1}},
      {{2, 4}, {0, 2}, {0, 2}, {0, 0}, {0, 2}},
      {{2, 6, 12}, {1, 5, 11}, {1, 4, 3}, {0, 3, 2}, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.moduli) + " " + ::testing::PrintToString(c.a) + " + " +
                 ::testing::PrintToString(c.b));
    const Group g(c.moduli);
    const Element a = g.fromIntegers(c.a);
    const Element b = g.fromIntegers(c.b);
    EXPECT_EQ(g.add(a, b), g.fromIntegers(c.sum));
    EXPECT_EQ(g.negate(a), g.fromIntegers(c.negativeOfA));
  }
  // The laws on every pair, with residues read back through `residue`.
  const Group g({2, 4});
  for (Element a = 0; a < g.elementCount(); ++a) {
    EXPECT_EQ(g.add(a, g.negate(a)), g.zero()) << g.text(a);
    EXPECT_EQ(g.add(a, g.zero()), a);
    EXPECT_EQ(g.fromIntegers({g.residue(a, 0), g.residue(a, 1)}), a);
    for (Element b = 0; b < g.elementCount(); ++b) EXPECT_EQ(g.add(a, b), g.add(b, a));
  }
}

TEST(GroupTest, IntegersAreReducedToLeastNonNegativeResidues) {
  const Group cyclic({12});
  EXPECT_EQ(cyclic.text(cyclic.fromIntegers({-2})), "10");
  EXPECT_EQ(cyclic.text(cyclic.fromIntegers({25})), "1");
  EXPECT_EQ(cyclic.text(cyclic.fromIntegers({-2147483647 - 1})), "4");
  const Group sum({2, 4});
  EXPECT_EQ(sum.text(sum.fromIntegers({2, -3})), "0,1");
  EXPECT_EQ(sum.text(sum.fromIntegers({-1, 7})), "1,3");
  EXPECT_EQ(sum.fromIntegers({1, 3}), 7) << "dense index: first factor most significant";
}

TEST(GroupTest, BuildsLargeGroups) {
  const Group sum({2048, 2048});
  EXPECT_EQ(sum.elementCount(), 1 << 22);
  EXPECT_EQ(sum.lengthBound(), 4095);
  const Element last = sum.fromIntegers({2047, 2047});
  EXPECT_EQ(last, (1 << 22) - 1);
  EXPECT_EQ(sum.order(last), 2048);
  EXPECT_EQ(sum.order(sum.fromIntegers({1024, 512})), 4);
  EXPECT_EQ(sum.order(sum.fromIntegers({0, 6})), 1024);
  EXPECT_EQ(sum.add(last, sum.fromIntegers({1, 1})), sum.zero());

  const Group cyclic({1 << 24});
  EXPECT_EQ(cyclic.elementCount(), 1 << 24);
  EXPECT_EQ(cyclic.order(3 << 20), 16);
  EXPECT_EQ(cyclic.order(1), 1 << 24);
  EXPECT_EQ(cyclic.divisors().size(), 25u);
}

// An empty problem means that the moduli can be built.
struct RefusalCase {
  Ints moduli;
  std::string problem;
};

TEST(GroupBuildProblemTest, NamesWhatCannotBeBuilt) {
  const std::string tooBig =
      "The group has more than 16777216 elements, too many to hold in memory.";
  // The limit is inclusive: 16777216 and 4096 * 4096 pass, while 16777217 is refused. Four factors
  // of 65536 already make 2^64, which wraps to 0 in 64 bits and would look small.
  const std::vector<RefusalCase> cases = {
      {{0}, "Every modulus must be at least 1."},
      {{-3}, "Every modulus must be at least 1."},
      {{2, 0, 4}, "Every modulus must be at least 1."},
      {{8192, 8192}, tooBig},
      {{16777217}, tooBig},
      // The product would overflow 64 bits without the early stop.
      {{65536, 65536, 65536, 65536, 65536}, tooBig},
      {{2147483647, 2147483647, 2147483647}, tooBig},
      {{1}, ""},
      {{1, 1}, ""},
      {{4096, 4096}, ""},
      {{16777216}, ""},
  };
  for (const RefusalCase& c : cases)
    EXPECT_EQ(groupBuildProblem(c.moduli), c.problem) << ::testing::PrintToString(c.moduli);
}

}  // namespace
}  // namespace vandric
