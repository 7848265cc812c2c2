/*
 * Checks residues modulo m and tuples of them: how they compare, add, print and are made from
 * plain integers. Ordering looks at the leading mark before the value, while equality ignores the
 * mark, so two equal elements can still sort one before the other. Tuples refer to their residues
 * by pointer, so the tuple tests keep the residues alive in a fixture, and a probe from
 * elementFromIntegers must keep its components readable after a move.
 */
#include "group/element.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vandric {
namespace {

std::string text(const Element& e) {
  std::ostringstream out;
  e.write(out);
  return out.str();
}

CyclicElement leadingResidue(std::int32_t v, std::int32_t m) {
  CyclicElement e(v, m);
  e.leading = true;
  return e;
}

TEST(CyclicElementTest, OrderingPutsLeadingFirstThenValue) {
  const CyclicElement one(1, 6), three(3, 6);
  const CyclicElement leadThree = leadingResidue(3, 6), leadFour = leadingResidue(4, 6);
  EXPECT_TRUE(one.less(three));
  EXPECT_FALSE(three.less(one));
  // 3 sorts before 1 here because the mark is compared first; between two marked elements the
  // value decides again.
  EXPECT_TRUE(leadThree.less(one));
  EXPECT_FALSE(one.less(leadThree));
  EXPECT_TRUE(leadThree.less(leadFour));
  EXPECT_FALSE(leadFour.less(leadThree));
  // An element must not be less than itself, as std::sort requires of its comparison.
  EXPECT_FALSE(one.less(one));
  // The mark separates elements in the ordering but not in equality.
  EXPECT_TRUE(leadThree.equals(three));
  EXPECT_TRUE(leadThree.less(three));
  EXPECT_FALSE(three.less(leadThree));
}

TEST(CyclicElementTest, PlusReducesAndIsNotInterned) {
  // 4 + 3 = 7, which leaves 2 modulo 5. The sum is a new element, so its index stays at -1.
  const CyclicElement sum = CyclicElement(4, 5).plus(CyclicElement(3, 5));
  EXPECT_EQ(sum.value, 2);
  EXPECT_EQ(sum.modulus, 5);
  EXPECT_FALSE(sum.leading);
  EXPECT_EQ(sum.index, -1);
  EXPECT_EQ(CyclicElement(0, 5).plus(CyclicElement(0, 5)).value, 0);
  // A marked operand does not pass its mark on to the sum.
  const CyclicElement fromLeading = leadingResidue(1, 5).plus(CyclicElement(1, 5));
  EXPECT_FALSE(fromLeading.leading);
}

TEST(CyclicElementTest, WritesTheResidue) {
  EXPECT_EQ(text(CyclicElement(3, 5)), "3");
  // Modulus 1 has the single residue 0.
  EXPECT_EQ(text(CyclicElement(0, 1)), "0");
  EXPECT_EQ(text(CyclicElement(1234, 2048)), "1234");
}

// Tuples over residues owned by the test.
class DirectSumElementTest : public ::testing::Test {
 protected:
  // Builds a tuple whose components point into parts_, so the result must not outlive the fixture.
  // The modulus is 8 throughout, and the values used lie in 0..7.
  DirectSumElement tuple(std::vector<std::int32_t> values) {
    DirectSumElement t(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      parts_.push_back(std::make_unique<CyclicElement>(values[i], 8));
      t.setComponent(i, parts_.back().get());
    }
    return t;
  }
  // Held through unique_ptr so that growth of the vector does not move residues that earlier
  // tuples point to.
  std::vector<std::unique_ptr<CyclicElement>> parts_;
};

TEST_F(DirectSumElementTest, WritesComponentsSeparatedByCommas) {
  EXPECT_EQ(text(tuple({1, 0, 5})), "1,0,5");
  EXPECT_EQ(text(tuple({7})), "7");
  EXPECT_EQ(text(tuple({})), "");
}

TEST_F(DirectSumElementTest, OrderingIsLexicographicFirstFactorMostSignificant) {
  // a precedes b because 0 < 1 in the first component, although a has the larger second one.
  const DirectSumElement a = tuple({0, 2}), b = tuple({1, 0}), c = tuple({1, 1});
  EXPECT_TRUE(a.less(b));
  EXPECT_FALSE(b.less(a));
  EXPECT_TRUE(b.less(c));
  EXPECT_FALSE(c.less(c));
  // The second tuple has residues of its own, so equality has to compare values and not addresses.
  EXPECT_TRUE(c.equals(tuple({1, 1})));
  EXPECT_FALSE(c.equals(b));
  // Shorter tuples precede longer ones with an equal prefix.
  EXPECT_TRUE(tuple({1}).less(c));
  EXPECT_FALSE(c.less(tuple({1})));
  EXPECT_FALSE(tuple({1}).equals(tuple({1, 0})));

  const DirectSumElement empty = tuple({});
  EXPECT_TRUE(empty.equals(empty));
  EXPECT_FALSE(empty.less(empty));
}

TEST_F(DirectSumElementTest, LeadingTupleComesFirstButStaysEqual) {
  DirectSumElement leadOne = tuple({0, 1});
  leadOne.leading = true;
  // Unmarked, (0,1) would sort after (0,0); the mark alone reverses that.
  const DirectSumElement zero = tuple({0, 0}), probe = tuple({0, 1});
  EXPECT_TRUE(leadOne.less(zero));
  EXPECT_FALSE(zero.less(leadOne));
  EXPECT_TRUE(leadOne.equals(probe));
  EXPECT_TRUE(leadOne.less(probe));
  EXPECT_FALSE(probe.less(leadOne));
}

TEST_F(DirectSumElementTest, CopyKeepsMarkAndHandles) {
  DirectSumElement original = tuple({3, 4});
  original.leading = true;
  const DirectSumElement copy(original);
  EXPECT_TRUE(copy.leading);
  EXPECT_EQ(copy.components, original.components);
}

// The three lists run in parallel, with one entry for each factor.
struct ReductionCase {
  std::vector<std::int32_t> invariants;
  std::vector<std::int32_t> integers;
  std::vector<std::int32_t> residues;
};

TEST(ElementFromIntegersTest, ReducesToLeastNonNegativeResidues) {
  // Negative input must come out non-negative, unlike the result of %: -7 = -3 * 3 + 2 gives 2
  // modulo 3. The least 32-bit integer gives 4 modulo 6, and is written as a difference because
  // 2147483648 does not fit an int.
  const std::vector<ReductionCase> cases = {
      {{5}, {7}, {2}},
      {{5}, {-1}, {4}},
      {{5}, {5}, {0}},
      {{5}, {-5}, {0}},
      {{5}, {0}, {0}},
      {{1}, {-7}, {0}},
      {{2, 4}, {3, -1}, {1, 3}},
      {{2, 4}, {-2, 4}, {0, 0}},
      {{3, 6, 6}, {-7, 13, -2147483647 - 1}, {2, 1, 4}},
  };
  for (const ReductionCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.invariants) + " " +
                 ::testing::PrintToString(c.integers));
    const ElementProbe probe = elementFromIntegers(c.invariants, c.integers);
    // Refers into the probe, which therefore has to stay in scope while e is used.
    const Element& e = probe.element();
    EXPECT_FALSE(e.leading);
    std::vector<std::int32_t> got;
    if (c.invariants.size() == 1) {
      const auto* cyclic = dynamic_cast<const CyclicElement*>(&e);
      ASSERT_NE(cyclic, nullptr) << "one factor gives a cyclic probe";
      EXPECT_EQ(cyclic->modulus, c.invariants[0]);
      got.push_back(cyclic->value);
    } else {
      const auto* sum = dynamic_cast<const DirectSumElement*>(&e);
      ASSERT_NE(sum, nullptr) << "several factors give a tuple probe";
      // Stops the test on a wrong count, since the loop below indexes the invariants by component.
      ASSERT_EQ(sum->componentCount(), c.invariants.size());
      for (std::size_t i = 0; i < sum->componentCount(); ++i) {
        const auto& part = static_cast<const CyclicElement&>(*sum->components[i]);
        EXPECT_EQ(part.modulus, c.invariants[i]);
        EXPECT_FALSE(part.leading);
        got.push_back(part.value);
      }
    }
    EXPECT_EQ(got, c.residues);
  }
}

TEST(ElementFromIntegersTest, NoFactorsGiveTheEmptyTuple) {
  // With no factors the result is a tuple of length 0, not a residue modulo 1.
  const ElementProbe probe = elementFromIntegers({}, {});
  const auto* sum = dynamic_cast<const DirectSumElement*>(&probe.element());
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->componentCount(), 0u);
  EXPECT_EQ(text(*sum), "");
}

TEST(ElementFromIntegersTest, ProbeComponentsSurviveMovingTheProbe) {
  ElementProbe moved = [] { return elementFromIntegers({2, 4, 8}, {1, 0, 13}); }();
  // The tuple must still reach its residues from the new owner; the last one is 13 modulo 8 = 5.
  ElementProbe again = std::move(moved);
  EXPECT_EQ(text(again.element()), "1,0,5");
}

}  // namespace
}  // namespace vandric
