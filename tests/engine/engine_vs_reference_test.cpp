// The engine against the plain reference search: same bytes in the sequence
// file and on the console, same counters and class tables, same report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/search_runs.h"

namespace vandric::searchcheck {
namespace {

using Moduli = std::vector<std::int32_t>;

// Every chain m1 | m2 | ... with m1 >= 2 whose product is at most `limit`.
std::vector<Moduli> chainGroups(std::int32_t limit) {
  std::vector<Moduli> groups;
  Moduli moduli;
  auto extend = [&](auto& self, std::int32_t product) -> void {
    groups.push_back(moduli);
    for (std::int32_t next = moduli.back(); product * next <= limit; next += moduli.back()) {
      moduli.push_back(next);
      self(self, product * next);
      moduli.pop_back();
    }
  };
  for (std::int32_t first = 2; first <= limit; ++first) {
    moduli = {first};
    extend(extend, first);
  }
  return groups;
}

std::string groupArgument(const Moduli& moduli) {
  std::string text;
  for (std::int32_t m : moduli) text += (text.empty() ? "" : " ") + std::to_string(m);
  return "/G[" + text + "]";
}

void expectSameAsReference(const Arguments& arguments) {
  const RunRecord engine = runEngine(arguments);
  const RunRecord reference = runReference(arguments);
  const std::string difference = runDifference(engine, reference);
  EXPECT_TRUE(difference.empty()) << "arguments: " << joinedArguments(arguments)
                                  << "\n(engine vs reference)\n"
                                  << difference;
}

TEST(EngineVsReference, ChainGroupsWithClassesAndSequenceFile) {
  std::vector<Moduli> groups = chainGroups(24);
  groups.push_back({32});
  groups.push_back({2, 2, 2, 2, 2});
  for (const Moduli& moduli : groups) expectSameAsReference({groupArgument(moduli), "/O", "/M"});
}

// A random element of the group, written as an option's bracket list; now and
// then the zero element.
std::string elementList(std::mt19937& random, const Moduli& moduli) {
  const bool zero = std::uniform_int_distribution<int>(0, 5)(random) == 0;
  std::string text;
  for (std::int32_t m : moduli) {
    const std::int32_t r = zero ? 0 : std::uniform_int_distribution<std::int32_t>(0, m - 1)(random);
    text += (text.empty() ? "" : ",") + std::to_string(r);
  }
  return "[" + text + "]";
}

std::vector<std::int32_t> divisorsOf(std::int32_t n) {
  std::vector<std::int32_t> divisors;
  for (std::int32_t d = 1; d <= n; ++d)
    if (n % d == 0) divisors.push_back(d);
  return divisors;
}

// With `widestBound` above 0 every case gets an upper length bound from 2 to
// it, which keeps groups too large for a full reference run cheap.
Arguments randomCase(std::mt19937& random, const std::vector<Moduli>& groups, int widestBound = 0) {
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto chance = [&](int percent) { return between(1, 100) <= percent; };
  const Moduli& moduli = groups[between(0, static_cast<int>(groups.size()) - 1)];
  const std::vector<std::int32_t> orders = divisorsOf(moduli.back());
  auto anyOrder = [&] { return orders[between(0, static_cast<int>(orders.size()) - 1)]; };

  Arguments options;
  if (chance(50)) options.push_back("/BL" + std::to_string(between(-1, 6)));
  if (widestBound > 0)
    options.push_back("/BU" + std::to_string(between(2, widestBound)));
  else if (chance(40))
    options.push_back("/BU" + std::to_string(between(0, 6)));
  for (int i = between(0, 2); i > 0; --i) options.push_back("/RE" + elementList(random, moduli));
  if (chance(30))
    for (int i = between(1, 2); i > 0; --i) options.push_back("/FE" + elementList(random, moduli));
  if (chance(20)) options.push_back("/FO" + std::to_string(anyOrder()));
  if (chance(40))
    for (int i = between(1, 2); i > 0; --i)
      options.push_back("/OB[" + std::to_string(anyOrder()) + "," + std::to_string(between(-1, 3)) +
                        "]");
  for (int i = between(0, 2); i > 0; --i) options.push_back("/OS" + elementList(random, moduli));
  if (chance(30)) options.push_back("/F1");
  if (chance(50)) options.push_back("/O");
  if (chance(50)) options.push_back("/M");
  if (chance(50)) {
    // A bare /D keeps depth 0; a negative depth counts as 0.
    const int depth = between(-2, 3);
    options.push_back(depth == -2 ? "/D" : "/D" + std::to_string(depth));
  }
  if (chance(20)) options.push_back("/OFX");
  const char* threads[] = {"/T1", "/T2", "/T3", "/T8"};
  options.push_back(threads[between(0, 3)]);
  // Options act in the order given; /OS before or after /RE must not matter.
  std::shuffle(options.begin(), options.end(), random);

  Arguments arguments = {groupArgument(moduli)};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return arguments;
}

TEST(EngineVsReference, RandomOptionMixesOverSmallGroups) {
  const std::vector<Moduli> groups = chainGroups(16);
  std::mt19937 random(20240611);
  int withSequences = 0;
  constexpr int cases = 200;
  for (int i = 0; i < cases; ++i) {
    const Arguments arguments = randomCase(random, groups);
    const RunRecord engine = runEngine(arguments);
    const RunRecord reference = runReference(arguments);
    const std::string difference = runDifference(engine, reference);
    EXPECT_TRUE(difference.empty()) << "case " << i << ", arguments: " << joinedArguments(arguments)
                                    << "\n(engine vs reference)\n"
                                    << difference;
    if (reference.sequencesFound > 0) ++withSequences;
  }
  // The mix must not restrict itself into comparing empty runs.
  EXPECT_GT(withSequences, cases / 2);
}

// The same case with what needs an ordered loop taken out (lines, required
// elements, order bounds), so that it runs on a count loop.
Arguments countOnly(const Arguments& arguments) {
  Arguments out;
  for (const std::string& a : arguments)
    if (a.rfind("/RE", 0) != 0 && a.rfind("/OB", 0) != 0 && a.rfind("/D", 0) != 0) out.push_back(a);
  out.push_back("/OFX");
  return out;
}

// Random mixes over groups too large for a whole reference run, on atoms of
// at most `widestBound` terms. Each case also runs stripped down to a
// count-only run, which the mixes alone would seldom reach: it must take
// `countPath` on the whole tree, and by orbits too where `byOrbitsToo`
// (else only where it is not counted by orbits).
void expectMixesMatchTheReference(const std::vector<Moduli>& groups, std::uint32_t seed, int cases,
                                  int widestBound, const std::string& countPath, bool byOrbitsToo) {
  std::mt19937 random(seed);
  int withSequences = 0;
  for (int i = 0; i < cases; ++i) {
    const Arguments drawn = randomCase(random, groups, widestBound);
    const Arguments stripped = countOnly(drawn);
    for (const Arguments* arguments : {&drawn, &stripped}) {
      const RunRecord engine = runEngine(*arguments);
      const RunRecord reference = runReference(*arguments);
      const std::string difference = runDifference(engine, reference);
      EXPECT_TRUE(difference.empty())
          << "case " << i << ", arguments: " << joinedArguments(*arguments) << " on path "
          << engine.path << "\n(engine vs reference)\n"
          << difference;
      if (arguments == &stripped) {
        SearchLimits plain;
        plain.plainSearch = true;
        const RunRecord whole = runEngine(stripped, plain);
        EXPECT_EQ(whole.path, countPath) << "arguments: " << joinedArguments(stripped);
        EXPECT_EQ(runDifference(whole, reference), "") << joinedArguments(stripped);
        if (byOrbitsToo || !engine.byOrbits) {
          EXPECT_EQ(engine.path, countPath) << joinedArguments(stripped);
        }
      }
      if (reference.sequencesFound > 0) ++withSequences;
    }
  }
  EXPECT_GT(withSequences, cases);
}

// Groups of 65 to 128 elements, where the sets are 128-bit integers, on
// atoms of at most four terms.
TEST(EngineVsReference, RandomOptionMixesOverWideGroups) {
  expectMixesMatchTheReference(
      {{66}, {81}, {100}, {128}, {3, 3, 3, 3}, {2, 2, 2, 2, 2, 2, 2}, {2, 40}, {4, 20}, {2, 2, 18}},
      20240612, 40, 4, "count-wide", false);
}

// Groups of 129 to 512 elements, whose sets take three to eight words, on
// atoms of at most three terms; the count loop for such sets takes the
// stripped cases whole and by orbits.
TEST(EngineVsReference, RandomOptionMixesOverMultiWordGroups) {
  expectMixesMatchTheReference({{129},
                                {150},
                                {192},
                                {193},
                                {256},
                                {2, 100},
                                {3, 3, 3, 3, 3},
                                {4, 4, 4, 4},
                                {2, 2, 2, 2, 2, 2, 2, 2},
                                {5, 5, 10},
                                {300},
                                {7, 7, 7},
                                {2, 2, 2, 2, 2, 2, 2, 2, 2},
                                {512},
                                {3, 150}},
                               20261222, 24, 3, "count-multi", true);
}

// Any thread count gives the bytes and counts of one thread.
TEST(EngineDeterminism, ThreadCountsGiveTheSameOutput) {
  const Arguments cases[] = {
      {"/G[24]", "/O", "/M", "/D2"},
      {"/G[2 8]", "/F1", "/M", "/D", "/BL3"},
      {"/G[3 6]", "/RE[1,2]", "/OB[6,1]", "/O"},
      {"/G[2 2 2 2]", "/O", "/BU5", "/OS[1,1,1,1]", "/D1"},
  };
  for (const Arguments& base : cases) {
    Arguments single = base;
    single.push_back("/T1");
    const RunRecord expected = runEngine(single);
    for (const char* threads : {"/T2", "/T3", "/T8"}) {
      Arguments arguments = base;
      arguments.push_back(threads);
      const std::string difference = runDifference(runEngine(arguments), expected);
      EXPECT_TRUE(difference.empty())
          << "arguments: " << joinedArguments(arguments) << "\n(this vs /T1)\n"
          << difference;
    }
  }
}

TEST(EngineDeterminism, DeepChainCountsDoNotDependOnThreads) {
  const RunRecord single = runEngine({"/G[40]", "/OFX", "/T1"});
  const RunRecord eight = runEngine({"/G[40]", "/OFX", "/T8"});
  EXPECT_GT(single.sequencesFound, 0);
  EXPECT_EQ(runDifference(eight, single), "") << "(/T8 vs /T1)";
}

}  // namespace
}  // namespace vandric::searchcheck
