#include "config/element_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/element_texts.h"

namespace vandric {
namespace {

using grouptest::texts;
using Ints = std::vector<std::int32_t>;

// Every element in the choice's element order, through atRank.
std::vector<Element> inElementOrder(const Group& g, const ElementChoice& c) {
  std::vector<Element> elements;
  for (std::int32_t place = 0; place < g.elementCount(); ++place)
    elements.push_back(c.atRank(place));
  return elements;
}

std::string elementTexts(const Group& g, const ElementChoice& c) {
  return texts(g, inElementOrder(g, c));
}

// The available elements in element order.
std::string availableTexts(const Group& g, const ElementChoice& c) {
  std::vector<Element> available;
  for (Element e : inElementOrder(g, c))
    if (c.isAvailable(e)) available.push_back(e);
  return texts(g, available);
}

std::int32_t countOf(const std::string& texts) {
  return texts.empty() ? 0
                       : static_cast<std::int32_t>(std::count(texts.begin(), texts.end(), ' ')) + 1;
}

struct AvailableCase {
  Ints moduli;
  Ints forbiddenOrders;
  std::string available;
};

// Forbidden orders given before the group are withheld as it starts, those
// given after it from the group there is: the same elements either way.
TEST(ElementChoiceTest, ForbiddenOrdersWithholdTheirElementsBeforeOrAfterTheGroup) {
  const std::vector<AvailableCase> cases = {
      {{1}, {}, ""},
      {{2}, {}, "1"},
      {{6}, {}, "1 2 3 4 5"},
      {{6}, {2}, "1 2 4 5"},
      // Forbidding order 1 or an order no element has changes nothing.
      {{12}, {1, 5, 12, 12}, "2 3 4 6 8 9 10"},
      {{9}, {9, 3}, ""},
      {{2, 4}, {}, "0,1 0,2 0,3 1,0 1,1 1,2 1,3"},
      {{2, 3}, {6}, "0,1 0,2 1,0"},
      // The empty sum is the trivial group.
      {{}, {}, ""},
  };
  for (const AvailableCase& c : cases) {
    SCOPED_TRACE("moduli " + ::testing::PrintToString(c.moduli) + " forbidden " +
                 ::testing::PrintToString(c.forbiddenOrders));
    const Group g(c.moduli);
    ElementChoice before;
    for (std::int32_t o : c.forbiddenOrders) before.forbidOrder(o, nullptr);
    before.startGroup(g);
    ElementChoice after;
    after.startGroup(g);
    for (std::int32_t o : c.forbiddenOrders) after.forbidOrder(o, &g);
    for (const ElementChoice* choice : {&before, &after}) {
      EXPECT_EQ(availableTexts(g, *choice), c.available);
      EXPECT_EQ(choice->availableCount(), countOf(c.available));
      EXPECT_EQ(choice->forbiddenOrders(), c.forbiddenOrders) << "as given, repeats kept";
      EXPECT_TRUE(choice->forbiddenElements().empty());
      EXPECT_EQ(elementTexts(g, *choice), grouptest::valueOrderTexts(g));
    }
  }
}

// Z_6 with residue 4 leading, as /OS leaves it.
TEST(ElementChoiceTest, LeadingElementsComeFirstInValueOrderAmongThemselves) {
  const Group g({6});
  ElementChoice c;
  c.startGroup(g);
  c.lead(4);
  EXPECT_EQ(elementTexts(g, c), "4 0 1 2 3 5");
  EXPECT_EQ(availableTexts(g, c), "4 1 2 3 5");
  EXPECT_TRUE(c.isLeading(4));
  EXPECT_FALSE(c.isLeading(3));
  c.lead(4);
  EXPECT_EQ(elementTexts(g, c), "4 0 1 2 3 5") << "leading twice changes nothing";
  c.lead(2);
  c.lead(0);
  EXPECT_EQ(elementTexts(g, c), "0 2 4 1 3 5");
  EXPECT_EQ(availableTexts(g, c), "2 4 1 3 5");
  EXPECT_EQ(c.leadingElements(), (std::vector<Element>{0, 2, 4}));

  const Group sum({2, 4});
  ElementChoice s;
  s.startGroup(sum);
  s.lead(sum.fromIntegers({1, 0}));
  s.lead(sum.fromIntegers({0, 1}));
  EXPECT_EQ(elementTexts(sum, s), "0,1 1,0 0,0 0,2 0,3 1,1 1,2 1,3");
}

TEST(ElementChoiceTest, RankAndAtRankAgreeWithSortingByLess) {
  const Group g({12});
  for (const Ints& leading : {Ints{}, Ints{0}, Ints{11}, Ints{3, 7}, Ints{0, 1, 2, 10, 11}}) {
    SCOPED_TRACE(::testing::PrintToString(leading));
    ElementChoice c;
    c.startGroup(g);
    for (Element e : leading) c.lead(e);
    std::vector<Element> sorted(12);
    for (Element e = 0; e < 12; ++e) sorted[e] = e;
    std::sort(sorted.begin(), sorted.end(), [&c](Element a, Element b) { return c.less(a, b); });
    EXPECT_EQ(inElementOrder(g, c), sorted);
    for (std::int32_t place = 0; place < 12; ++place) EXPECT_EQ(c.rank(sorted[place]), place);
  }
}

TEST(ElementChoiceTest, ForbiddenElementsAreKeptOnceAndCountedOnce) {
  const Group g({6});
  ElementChoice c;
  c.startGroup(g);
  c.forbidElement(g.zero());
  EXPECT_EQ(availableTexts(g, c), "1 2 3 4 5");
  c.forbidElement(3);
  c.forbidElement(3);
  c.forbidElement(1);
  EXPECT_EQ(availableTexts(g, c), "2 4 5");
  EXPECT_EQ(c.availableCount(), 3);
  EXPECT_EQ(c.forbiddenElements(), (std::set<Element>{0, 1, 3}));
  c.lead(3);
  EXPECT_EQ(availableTexts(g, c), "2 4 5") << "leading does not make an element available";
  EXPECT_EQ(elementTexts(g, c), "3 0 1 2 4 5");
  // An element of a forbidden order, forbidden again, counts once.
  c.forbidOrder(2, &g);
  c.forbidElement(3);
  EXPECT_EQ(c.availableCount(), 3);
}

// A new group keeps the forbidden orders, as a later /G does, and nothing
// else of the elements of the old one.
TEST(ElementChoiceTest, ANewGroupKeepsOnlyTheForbiddenOrders) {
  const Group first({6});
  ElementChoice c;
  c.startGroup(first);
  c.forbidOrder(3, &first);
  c.forbidElement(1);
  c.lead(5);
  const Group second({2, 6});
  c.startGroup(second);
  EXPECT_EQ(c.forbiddenOrders(), Ints{3});
  EXPECT_TRUE(c.forbiddenElements().empty());
  EXPECT_TRUE(c.leadingElements().empty());
  EXPECT_EQ(c.availableCount(), 11 - 2) << "the two elements of order 3, 0,2 and 0,4, withheld";
  EXPECT_EQ(elementTexts(second, c), grouptest::valueOrderTexts(second));
}

TEST(ElementChoiceTest, LargeGroups) {
  const Group sum({2048, 2048});
  ElementChoice c;
  c.startGroup(sum);
  EXPECT_EQ(c.availableCount(), (1 << 22) - 1);
  EXPECT_EQ(c.atRank((1 << 22) - 1), sum.fromIntegers({2047, 2047}));
  c.lead(sum.fromIntegers({2047, 2047}));
  EXPECT_EQ(c.atRank(0), sum.fromIntegers({2047, 2047}));
  EXPECT_EQ(c.atRank((1 << 22) - 1), sum.fromIntegers({2047, 2046}));
  EXPECT_EQ(c.rank(sum.fromIntegers({0, 5})), 6);
}

}  // namespace
}  // namespace vandric
