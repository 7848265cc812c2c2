#include "classes/statistics_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/record_sequence.h"

namespace vandric {
namespace {

// The six atoms give four classes in each table. Both 1 + 3 and its kin are placed by their counts
// of order 2, then of order 4: (4:2), (4:4), (2:1, 4:2), (2:2). For example 1 + 1 + 2 and 2 + 3 +
// 3 each hold one element of order 2 and two of order 4, so they share a line with count 2.
TEST(StatisticsReport, Z4WithBothClassStatistics) {
  Settings settings;
  settings.makeGroup({4});
  settings.orderClassStatistics = true;
  settings.multiplicityClassStatistics = true;
  Recorder recorder;
  const Group& g = settings.group();
  for (const std::vector<std::int32_t>& atom : std::vector<std::vector<std::int32_t>>{
           {1, 3}, {1, 1, 2}, {1, 1, 1, 1}, {2, 2}, {2, 3, 3}, {3, 3, 3, 3}}) {
    Sequence s;
    // The group has a single component, so each integer becomes a coordinate list of length one.
    for (std::int32_t v : atom) s.push_back(g.fromIntegers({v}));
    recordSequence(g, s, settings, recorder);
  }
  EXPECT_EQ(statisticsReportText(settings, recorder.statistics),
            "----------Statistics----------\n"
            "6 total sequences found\n"
            "Length 2: 2 total sequences\n"
            "Length 3: 2 total sequences\n"
            "Length 4: 2 total sequences\n"
            "\n"
            "----------Order Class Statistics----------\n"
            "(4:2)\t1 element\n"
            "(4:4)\t2 elements\n"
            "(2:1, 4:2)\t2 elements\n"
            "(2:2)\t1 element\n"
            "4 distinct order classes.\n"
            "\n"
            "----------Multiplicity Class Statistics----------\n"
            "ab\t1 element\n"
            "a^2\t1 element\n"
            "ab^2\t2 elements\n"
            "a^4\t2 elements\n"
            "4 distinct multiplicity classes.\n"
            "\n"
            "----------Combined Order/Multiplicity Class Statistics----------\n"
            "ab\t(4:2)\t- 1 element\n"
            "a^2\t(2:2)\t- 1 element\n"
            "ab^2\t(2:1, 4:2)\t- 2 elements\n"
            "a^4\t(4:4)\t- 2 elements\n"
            "4 distinct combined order/multiplicity classes.\n"
            "\n"
            "\n"
            "0 branches pruned\n"
            "0 minimal zero sequences ignored\n");
}

// Reports built from hand-made records: which sections appear is decided by
// the settings alone.
class ReportTest : public ::testing::Test {
 protected:
  // Sets both switches on each call, so one test can print the same statistics under several
  // settings without a switch left over from the call before.
  std::string report(bool orders, bool multiplicities) {
    settings.orderClassStatistics = orders;
    settings.multiplicityClassStatistics = multiplicities;
    return statisticsReportText(settings, statistics);
  }
  Settings settings;
  Statistics statistics;
  // Holds the classes whose addresses the hand-made tables use as keys.
  ClassInterner classes;
};

// Without sequences the length lines vanish, but the headings and their zero totals stay, because
// a section depends on its setting and not on its content.
TEST_F(ReportTest, NoSequenceRecorded) {
  EXPECT_EQ(report(true, true),
            "----------Statistics----------\n"
            "0 total sequences found\n"
            "\n"
            "----------Order Class Statistics----------\n"
            "0 distinct order classes.\n"
            "\n"
            "----------Multiplicity Class Statistics----------\n"
            "0 distinct multiplicity classes.\n"
            "\n"
            "----------Combined Order/Multiplicity Class Statistics----------\n"
            "0 distinct combined order/multiplicity classes.\n"
            "\n"
            "\n"
            "0 branches pruned\n"
            "0 minimal zero sequences ignored\n");
}

TEST_F(ReportTest, SectionsFollowTheClassSettings) {
  statistics.sequencesFound = 3000000000;  // beyond 32 bits
  // The two lengths add up to the total above, and the larger count does not fit a signed 32-bit
  // integer.
  statistics.lengthCounts = {{2, 1}, {10, 2999999999}};
  // The pairs are an order and its count. Order 1 has count 0 and is left out of the text, which
  // reads (2:2).
  const OrderClass& oc = classes.intern(OrderClass{{{1, 0}, {2, 2}}});
  const MultiplicityClass& mc = classes.intern(MultiplicityClass{{2}});
  statistics.orderClassCounts[&oc] = 1;
  statistics.multiplicityClassCounts[&mc] = 1;
  // This entry must stay out of the three reports below, since none of them switches on both class
  // statistics.
  statistics.combinedClassCounts[CombinedClass{&mc, &oc}] = 1;
  const std::string head =
      "----------Statistics----------\n"
      "3000000000 total sequences found\n"
      "Length 2: 1 total sequences\n"
      "Length 10: 2999999999 total sequences\n"
      "\n";
  // Each section ends with its own blank line, so the counters follow two blank lines whether or
  // not a section stands between head and tail.
  const std::string tail =
      "\n"
      "0 branches pruned\n"
      "0 minimal zero sequences ignored\n";
  EXPECT_EQ(report(false, false), head + tail);
  EXPECT_EQ(report(false, true), head +
                                     "----------Multiplicity Class Statistics----------\n"
                                     "a^2\t1 element\n"
                                     "1 distinct multiplicity classes.\n"
                                     "\n" +
                                     tail);
  EXPECT_EQ(report(true, false), head +
                                     "----------Order Class Statistics----------\n"
                                     "(2:2)\t1 element\n"
                                     "1 distinct order classes.\n"
                                     "\n" +
                                     tail);
}

TEST_F(ReportTest, CountersUseTheDefaultFloatingNotation) {
  // The counts are integers; the report prints them as doubles, as it
  // always has.
  const struct {
    std::uint64_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {4, "4"},
               {13, "13"},
               {999999, "999999"},
               {1500000, "1.5e+06"},
               {19977174881, "1.99772e+10"},
               {(std::uint64_t{1} << 53) + 1, "9.0072e+15"}};
  for (const auto& c : cases) {
    statistics.branchesPruned = c.value;
    statistics.sequencesIgnored = c.value;
    const std::string text = report(false, false);
    const std::string expected = std::string("\n\n") + c.text + " branches pruned\n" + c.text +
                                 " minimal zero sequences ignored\n";
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << "value " << c.value;
  }
}

// Tables of many classes are written on several threads, in stretches
// appended in order: the same text as on one thread, whatever the number of
// threads and however the stretches fall.
TEST_F(ReportTest, ManyClassesWrittenOnThreadsGiveTheSameText) {
  settings.orderClassStatistics = true;
  settings.multiplicityClassStatistics = true;
  // This is 49159 classes, not a multiple of the power of two, so equal stretches cannot come out
  // even.
  const std::size_t n = 3 * (std::size_t{1} << 14) + 7;
  for (std::size_t i = 0; i < n; ++i) {
    const auto m = static_cast<std::int32_t>(i);
    // The count m differs in each round, so no two rounds share an order class although m % 5
    // repeats; the same holds for m + 1 in the multiplicity class. Each of the three tables
    // therefore has n lines.
    const OrderClass& oc = statistics.classes.intern(OrderClass{{{2, m % 5}, {4, m}}});
    const MultiplicityClass& mc = statistics.classes.intern(MultiplicityClass{{1, m + 1}});
    statistics.orderClassCounts[&oc] += m + 1;
    statistics.multiplicityClassCounts[&mc] += 1;
    statistics.combinedClassCounts[CombinedClass{&mc, &oc}] = m + 1;
  }
  const std::string one = statisticsReportText(settings, statistics, 1);
  // Besides the 3n class lines there are 3 lines of general statistics, 3 for each of the three
  // sections (heading, total, blank) and 3 at the end: 3 + 9 + 3 = 15.
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), static_cast<std::ptrdiff_t>(3 * n + 15));
  for (const std::size_t threads : {2, 3, 7, 16})
    EXPECT_EQ(statisticsReportText(settings, statistics, threads), one) << threads << " threads";
}

}  // namespace
}  // namespace vandric
