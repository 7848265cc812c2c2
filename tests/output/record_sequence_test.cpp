#include "support/record_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/output_format.h"
#include "support/class_of_sequence.h"

namespace vandric {
namespace {

using Ints = std::vector<std::int32_t>;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const Ints& values) {
  std::string s;
  for (std::int32_t v : values) s += (s.empty() ? "" : ",") + std::to_string(v);
  return s;
}

// The minimal zero-sum sequences of Z_n in the order a depth-first search over
// nondecreasing zero-sum free prefixes finds them: each prefix is closed by the
// negative of its sum (when that is not smaller than its last term) before it
// is extended.
std::vector<Ints> atomsOfCyclic(std::int32_t n) {
  std::vector<Ints> atoms;
  Ints prefix;
  std::function<void(const std::vector<bool>&)> step = [&](const std::vector<bool>& subsums) {
    std::int32_t sum = 0;
    for (std::int32_t v : prefix) sum = (sum + v) % n;
    const std::int32_t last = prefix.empty() ? 0 : prefix.back();
    const std::int32_t closing = (n - sum) % n;
    if (!prefix.empty() && closing >= last) {
      atoms.push_back(prefix);
      atoms.back().push_back(closing);
    }
    for (std::int32_t x = std::max(last, 1); x < n; ++x) {
      if (subsums[(n - x) % n]) continue;  // x would close a zero-sum subsequence
      std::vector<bool> next = subsums;
      next[x] = true;
      for (std::int32_t s = 0; s < n; ++s)
        if (subsums[s]) next[(s + x) % n] = true;
      if (next[0]) continue;
      prefix.push_back(x);
      step(next);
      prefix.pop_back();
    }
  };
  step(std::vector<bool>(n, false));
  return atoms;
}

class RecorderTest : public ::testing::Test {
 protected:
  void useGroup(std::int32_t n) { settings.makeGroup({n}); }
  const Group& group() { return settings.group(); }
  Sequence seq(const Ints& values) {
    Sequence s;
    for (std::int32_t v : values) s.push_back(group().fromIntegers({v}));
    return s;
  }
  void record(const Ints& values) { recordSequence(group(), seq(values), settings, recorder); }
  void connect() {
    recorder.console = &console;
    recorder.sequenceFile = &file;
  }

  Settings settings;
  Recorder recorder;
  std::ostringstream console;
  std::ostringstream file;
};

TEST(AtomsOfCyclic, MatchesTheKnownCounts) {
  EXPECT_EQ(atomsOfCyclic(4),
            (std::vector<Ints>{{1, 3}, {1, 1, 2}, {1, 1, 1, 1}, {2, 2}, {2, 3, 3}, {3, 3, 3, 3}}));
  EXPECT_EQ(atomsOfCyclic(5).size(), 14u);
  EXPECT_EQ(atomsOfCyclic(6).size(), 19u);
  EXPECT_EQ(atomsOfCyclic(7).size(), 47u);
}

TEST_F(RecorderTest, Z4CountsEveryClassTableInItsOrder) {
  useGroup(4);
  settings.orderClassStatistics = true;
  settings.multiplicityClassStatistics = true;
  connect();
  for (const Ints& atom : atomsOfCyclic(4)) record(atom);

  const Statistics& st = recorder.statistics;
  EXPECT_EQ(st.sequencesFound, 6);
  EXPECT_EQ(st.lengthCounts, (std::map<std::int32_t, std::int64_t>{{2, 2}, {3, 2}, {4, 2}}));

  std::vector<std::pair<std::string, std::int64_t>> orders, multiplicities, combined;
  for (const auto& [c, n] : st.orderClassCounts) {
    std::ostringstream t;
    writeOrderClass(t, *c);
    orders.emplace_back(t.str(), n);
  }
  for (const auto& [c, n] : st.multiplicityClassCounts) {
    std::ostringstream t;
    writeMultiplicityClass(t, *c);
    multiplicities.emplace_back(t.str(), n);
  }
  for (const auto& [c, n] : st.combinedClassCounts) {
    std::ostringstream t;
    writeMultiplicityClass(t, *c.multiplicity) << ' ';
    writeOrderClass(t, *c.order);
    combined.emplace_back(t.str(), n);
  }
  using Table = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(orders, (Table{{"(4:2)", 1}, {"(4:4)", 2}, {"(2:1, 4:2)", 2}, {"(2:2)", 1}}));
  EXPECT_EQ(multiplicities, (Table{{"ab", 1}, {"a^2", 1}, {"ab^2", 2}, {"a^4", 2}}));
  EXPECT_EQ(combined,
            (Table{{"ab (4:2)", 1}, {"a^2 (2:2)", 1}, {"ab^2 (2:1, 4:2)", 2}, {"a^4 (4:4)", 2}}));
  // The count tables refer to the record's interned objects.
  EXPECT_EQ(st.classes.orderClassCount(), 4u);
  EXPECT_EQ(st.classes.multiplicityClassCount(), 4u);

  EXPECT_EQ(linesOf(file.str()),
            (std::vector<std::string>{"1 + 3\t(4:2)\tab", "1 + 1 + 2\t(2:1, 4:2)\tab^2",
                                      "1 + 1 + 1 + 1\t(4:4)\ta^4", "2 + 2\t(2:2)\ta^2",
                                      "2 + 3 + 3\t(2:1, 4:2)\tab^2", "3 + 3 + 3 + 3\t(4:4)\ta^4"}));
  EXPECT_EQ(console.str(), "") << "screen display is off";
}

TEST_F(RecorderTest, EqualClassesOfDifferentSequencesAreOneObject) {
  useGroup(4);
  ClassInterner classes;
  const OrderClass& first = orderClassOf(group(), seq({1, 3}), classes);
  EXPECT_EQ(&orderClassOf(group(), seq({3, 3}), classes), &first);
  EXPECT_EQ(&orderClassOf(group(), seq({1, 3}), classes), &first);
  EXPECT_NE(&orderClassOf(group(), seq({2, 2}), classes), &first);

  MultiplicityMap a, b;
  fillMultiplicityMap(settings.elements(), seq({1, 2, 1}), a);
  fillMultiplicityMap(settings.elements(), seq({2, 3, 3}), b);
  EXPECT_EQ(a, (MultiplicityMap{{1, 2}, {2, 1}}));
  EXPECT_EQ(&multiplicityClassOf(a, classes), &multiplicityClassOf(b, classes));
  EXPECT_EQ(multiplicityClassOf(a, classes).multiplicities, (Ints{1, 2}));
}

TEST_F(RecorderTest, OrderClassListsEveryDivisorAscending) {
  useGroup(6);
  ClassInterner classes;
  const OrderClass& c = orderClassOf(group(), seq({1, 1, 4}), classes);
  EXPECT_EQ(c.entries,
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0}, {2, 0}, {3, 1}, {6, 2}}));
}

TEST_F(RecorderTest, LineFollowsFormatAndClassOptions) {
  useGroup(6);
  const struct {
    OutputFormat format;
    bool orders, multiplicities;
    Ints sequence;
    const char* expected;
  } cases[] = {
      {OutputFormat::Standard, true, true, {1, 1, 4}, "1 + 1 + 4\t(3:1, 6:2)\tab^2"},
      {OutputFormat::Standard, false, false, {1, 1, 4}, "1 + 1 + 4"},
      {OutputFormat::Standard, true, false, {1, 1, 4}, "1 + 1 + 4\t(3:1, 6:2)"},
      {OutputFormat::Standard, false, true, {1, 1, 4}, "1 + 1 + 4\tab^2"},
      {OutputFormat::RunLength, false, false, {1, 1, 4}, "1^2 + 4"},
      {OutputFormat::RunLength, true, true, {1, 1, 4}, "1^2 + 4\t(3:1, 6:2)\tab^2"},
      {OutputFormat::RunLength, false, true, {5, 5, 5, 5, 5, 5}, "5^6\ta^6"},
      {OutputFormat::RunLength, true, false, {1, 2, 3}, "1 + 2 + 3\t(2:1, 3:1, 6:1)"},
      {OutputFormat::Standard, false, false, {5, 5, 5, 5, 5, 5}, "5 + 5 + 5 + 5 + 5 + 5"},
  };
  for (const auto& c : cases) {
    settings.format = c.format;
    settings.orderClassStatistics = c.orders;
    settings.multiplicityClassStatistics = c.multiplicities;
    Recorder fresh;
    std::ostringstream out;
    fresh.sequenceFile = &out;
    recordSequence(group(), seq(c.sequence), settings, fresh);
    EXPECT_EQ(out.str(), std::string(c.expected) + "\n")
        << "format " << static_cast<int>(c.format) << " /O " << c.orders << " /M "
        << c.multiplicities << " sequence " << joined(c.sequence);
    EXPECT_EQ(fresh.statistics.orderClassCounts.size(), c.orders ? 1u : 0u);
    EXPECT_EQ(fresh.statistics.multiplicityClassCounts.size(), c.multiplicities ? 1u : 0u);
    EXPECT_EQ(fresh.statistics.combinedClassCounts.size(), c.orders && c.multiplicities ? 1u : 0u);
  }
}

TEST_F(RecorderTest, DestinationsFollowTheirSettingsWhileCountingGoesOn) {
  useGroup(4);
  connect();
  settings.orderClassStatistics = true;
  settings.screenDisplay = true;
  settings.sequenceOutput = false;
  record({1, 3});
  EXPECT_EQ(console.str(), "1 + 3\t(4:2)\n");
  EXPECT_EQ(file.str(), "");

  settings.screenDisplay = false;
  settings.sequenceOutput = true;
  record({2, 2});
  EXPECT_EQ(console.str(), "1 + 3\t(4:2)\n");
  EXPECT_EQ(file.str(), "2 + 2\t(2:2)\n");

  settings.sequenceOutput = false;
  record({1, 1, 2});
  EXPECT_EQ(recorder.statistics.sequencesFound, 3);
  EXPECT_EQ(recorder.statistics.lengthCounts.at(3), 1);
  EXPECT_EQ(recorder.statistics.orderClassCounts.size(), 3u);
  EXPECT_TRUE(recorder.statistics.multiplicityClassCounts.empty());
}

TEST_F(RecorderTest, DisplayRuleComparesWithTheLastShownSequence) {
  useGroup(7);
  const struct {
    std::int32_t depth;
    Ints sequence, last;
    bool shown;
  } cases[] = {
      {0, {1, 1, 5}, {1, 1, 5}, true},        {0, {1, 2, 4}, {1, 1, 5}, true},
      {0, {1, 6}, {1, 1, 5}, true},           {-1, {1, 6}, {1, 1, 5}, true},
      {1, {1, 6}, {1, 1, 5}, false},           // same first term, not longer
      {1, {1, 1, 1, 4}, {1, 1, 5}, true},      // longer
      {1, {2, 5}, {1, 1, 5}, true},            // first term differs
      {1, {1, 1, 5}, {1, 1, 5}, true},         // all of its terms agree
      {1, {1, 1}, {1, 1, 5}, true},            // a prefix of the last one
      {2, {1, 1, 2, 3}, {1, 1, 1, 4}, false},  // first two terms agree
      {2, {1, 2, 2, 2}, {1, 1, 1, 4}, true},   // second term differs
      {2, {1, 2}, {1, 1, 1, 4}, true},        {3, {1, 1, 2, 3}, {1, 1, 1, 4}, true},
      {3, {1, 1, 1, 5}, {1, 1, 1, 4}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(displayRuleShows(seq(c.sequence), seq(c.last), c.depth), c.shown)
        << "depth " << c.depth << " sequence " << joined(c.sequence) << " last " << joined(c.last);
  }
}

TEST_F(RecorderTest, HeldBackLineDoesNotBecomeTheLastShown) {
  useGroup(7);
  connect();
  settings.screenDisplay = true;
  settings.displayDepth = 2;
  record({1, 1, 5});
  record({1, 1, 4});  // held back: first two terms agree
  record({1, 1, 5});  // agrees with the last shown in every term
  EXPECT_EQ(linesOf(console.str()), (std::vector<std::string>{"1 + 1 + 5", "1 + 1 + 5"}));
  EXPECT_EQ(linesOf(file.str()).size(), 3u);
}

TEST_F(RecorderTest, Z5DepthOneHoldsBackFourLinesOnTheConsoleOnly) {
  useGroup(5);
  const std::vector<Ints> atoms = atomsOfCyclic(5);
  ASSERT_EQ(atoms.size(), 14u);
  const std::vector<Ints> heldBack = {{1, 2, 2}, {1, 3, 3, 3}, {2, 4, 4}, {3, 4, 4, 4}};
  for (std::int32_t depth : {1, 2}) {
    Recorder r;
    std::ostringstream screen, out;
    r.console = &screen;
    r.sequenceFile = &out;
    settings.screenDisplay = true;
    settings.displayDepth = depth;
    std::vector<std::string> expectedShown, all;
    for (const Ints& atom : atoms) {
      std::ostringstream line;
      writeStandardForm(line, group(), seq(atom));
      all.push_back(line.str());
      if (depth == 2 || std::find(heldBack.begin(), heldBack.end(), atom) == heldBack.end())
        expectedShown.push_back(line.str());
      recordSequence(group(), seq(atom), settings, r);
    }
    EXPECT_EQ(linesOf(screen.str()), expectedShown) << "depth " << depth;
    EXPECT_EQ(linesOf(out.str()), all) << "depth " << depth;
  }
}

}  // namespace
}  // namespace vandric
