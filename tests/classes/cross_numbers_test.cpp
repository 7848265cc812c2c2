#include "classes/cross_numbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/library_runs.h"
#include "support/search_runs.h"

namespace vandric {
namespace {

TEST(CrossNumbers, FractionsAndTheConjecturedLargest) {
  EXPECT_EQ(fractionText(reduced(8, 6)), "4/3");
  EXPECT_EQ(fractionText(reduced(12, 12)), "1");
  EXPECT_EQ(fractionText(reduced(0, 5)), "0");
  EXPECT_TRUE(reduced(2, 3) < reduced(3, 4));
  const struct {
    std::vector<std::int32_t> moduli;
    const char* star;
  } cases[] = {
      {{6}, "4/3"},      // 1/6 + 1/2 + 2/3
      {{2, 4}, "3/2"},   // 1/4 + 1/2 + 3/4
      {{3, 3}, "5/3"},   // 1/3 + 2/3 + 2/3
      {{2, 2, 2}, "2"},  // 1/2 + 3 (1/2)
      {{8}, "1"},        // 1/8 + 7/8
      {{6, 12}, "8/3"},  // 1/12 + (1/2 + 2/3) + (3/4 + 2/3)
      {{1}, "1"},        // the trivial group: 1/1
  };
  for (const auto& c : cases)
    EXPECT_EQ(fractionText(crossNumberStar(c.moduli)), c.star)
        << ::testing::PrintToString(c.moduli);
}

std::string textOf(const std::optional<Rational>& r) {
  return r ? r->text() : "<none>";
}

// The extremes over small groups, against values worked out by hand. For
// p-groups the largest cross number of an atom is K*(G) and the little
// cross number k(G) is the sum of (q-1)/q over the components, which are
// theorems; Z_6 reaches 4/3 with 1 + 3 + 4 + 4 and k = 7/6 with 3 + 4 + 4.
// The smallest is two terms of the largest order.
TEST(CrossNumbers, ExtremesOverSmallGroups) {
  const struct {
    std::vector<std::int32_t> moduli;
    const char* largest;
    const char* conjectured;  // K*(G)
    const char* smallest;
    const char* little;
  } cases[] = {
      {{6}, "4/3", "4/3", "1/3", "7/6"},    {{2, 4}, "3/2", "3/2", "1/2", "5/4"},
      {{3, 3}, "5/3", "5/3", "2/3", "4/3"}, {{2, 2, 2}, "2", "2", "1", "3/2"},
      {{8}, "1", "1", "1/4", "7/8"},        {{9}, "1", "1", "2/9", "8/9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.moduli));
    for (const bool plain : {false, true}) {
      const Counts run =
          count(AbelianGroup(c.moduli), Request{.crossNumbers = true, .plainSearch = plain});
      ASSERT_TRUE(run.crossNumbers);
      EXPECT_EQ(textOf(run.crossNumbers->largest), c.largest);
      EXPECT_EQ(run.crossNumbers->conjecturedLargest.text(), c.conjectured);
      EXPECT_EQ(textOf(run.crossNumbers->smallest), c.smallest);
      EXPECT_EQ(textOf(run.crossNumbers->little), c.little);
    }
  }
  // A bound that cuts the tree leaves k(G) out; the distribution is that of
  // the atoms found.
  const Counts bounded = count(AbelianGroup({6}), Request{.maxLength = 3, .crossNumbers = true});
  ASSERT_TRUE(bounded.crossNumbers);
  EXPECT_EQ(textOf(bounded.crossNumbers->little), "<none>");
  EXPECT_EQ(textOf(bounded.crossNumbers->largest), "1");
  EXPECT_EQ(bounded.crossNumbers->conjecturedLargest.text(), "4/3");
}

// Count-only runs without classes count cross numbers by their sums alone,
// by orbits or on the whole tree; runs that follow the order classes anyway
// (for their table, the lines, the scan loop of larger groups, or orbits
// split by their stabilisers) take them from the classes. Either way the
// report is the reference's, and the same as with the order classes
// followed.
TEST(CrossNumbers, CountedWithoutClassesWhereNoneAreFollowed) {
  enum class Search { plain, byOrbits, byWholeOrbits };
  const struct {
    searchcheck::Arguments arguments;
    Search search;
    bool tally;
  } cases[] = {
      {{"/G[12]", "/OFX", "/C"}, Search::byOrbits, true},
      {{"/G[12]", "/OFX", "/C"}, Search::plain, true},
      {{"/G[2 2 6]", "/OFX", "/C", "/T3"}, Search::byWholeOrbits, true},
      {{"/G[3 9]", "/OFX", "/C", "/BL3", "/BU6"}, Search::byWholeOrbits, true},
      {{"/G[2 4 8]", "/OFX", "/C", "/FO8"}, Search::byWholeOrbits, true},
      {{"/G[18]", "/OFX", "/C", "/FE[3]"}, Search::byOrbits, true},  // a part of an orbit
      {{"/G[3 3 3 3]", "/OFX", "/C", "/BU4"}, Search::byWholeOrbits, true},
      {{"/G[100]", "/OFX", "/C", "/BU3"}, Search::plain, true},
      {{"/G[12]", "/OFX", "/C", "/O"}, Search::byOrbits, false},
      {{"/G[12]", "/OFX", "/C", "/M"}, Search::byOrbits, false},
      {{"/G[12]", "/C"}, Search::byOrbits, false},
      {{"/G[12]", "/OFX", "/C", "/D"}, Search::byOrbits, false},
      {{"/G[12]", "/OFX", "/C", "/RE[4]"}, Search::byOrbits, false},
      {{"/G[140]", "/OFX", "/C", "/BU3"}, Search::byOrbits, false},
      {{"/G[3 3 3 3]", "/OFX", "/C", "/BU4"}, Search::byOrbits, false},
      {{"/G[2 2 6]", "/OFX", "/C", "/T3"}, Search::byOrbits, false},
  };
  for (const auto& c : cases) {
    const char* names[] = {" plain", " by orbits", " by whole orbits"};
    SCOPED_TRACE(searchcheck::joinedArguments(c.arguments) + names[static_cast<int>(c.search)]);
    SearchLimits limits;
    limits.plainSearch = c.search == Search::plain;
    limits.stabilisers = c.search != Search::byWholeOrbits;
    const searchcheck::RunRecord run = searchcheck::runEngine(c.arguments, limits);
    EXPECT_EQ(run.crossTally, c.tally);
    EXPECT_EQ(searchcheck::runDifference(run, searchcheck::runReference(c.arguments)), "");
    searchcheck::Arguments withOrders = c.arguments;
    withOrders.push_back("/O");
    const std::string classes = searchcheck::runEngine(withOrders, limits).report;
    const std::string heading = "----------Cross Number Statistics----------";
    const std::size_t mine = run.report.find(heading);
    const std::size_t theirs = classes.find(heading);
    ASSERT_NE(mine, std::string::npos);
    EXPECT_EQ(run.report.substr(mine, run.report.find("\n\n", mine) - mine),
              classes.substr(theirs, classes.find("\n\n", theirs) - theirs));
  }
}

// Each line carries its atom's cross number after the class fields, the
// same from the engine and from the plain recorder.
TEST(CrossNumbers, LinesCarryTheCrossNumberLast) {
  for (const searchcheck::Arguments& arguments : {searchcheck::Arguments{"/G[6]", "/C"},
                                                  {"/G[2 4]", "/C", "/O", "/M", "/F1"},
                                                  {"/G[3 3]", "/C", "/M", "/D"},
                                                  {"/G[12]", "/C", "/BL3", "/T3"}}) {
    const searchcheck::RunRecord engine = searchcheck::runEngine(arguments);
    EXPECT_EQ(searchcheck::runDifference(engine, searchcheck::runReference(arguments)), "")
        << searchcheck::joinedArguments(arguments);
    EXPECT_NE(engine.sequences.find("\t"), std::string::npos);
  }
  const std::string z6 =
      librarycheck::atomsAndCounts(AbelianGroup({6}),
                                   Request{.multiplicityClasses = true, .crossNumbers = true})
          .file;
  EXPECT_NE(z6.find("1 + 3 + 4 + 4\tabc^2\t4/3\n"), std::string::npos) << z6;
}

}  // namespace
}  // namespace vandric
