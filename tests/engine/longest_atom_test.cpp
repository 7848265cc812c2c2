// The search stops one term short of the longest atom a group can have, so
// that bound must never cut an atom off: it is checked against the longest
// atom the reference search finds, with no bound, over small groups.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/search_tables.h"
#include "support/search_runs.h"

namespace vandric {
namespace {

struct Case {
  std::vector<std::int32_t> moduli;
  std::int32_t bound;  // what longestAtom gives
  bool exact;          // the Davenport constant is known, so an atom reaches it
};

TEST(LongestAtom, NeverBelowTheLongestAtomAndExactWhereKnown) {
  const std::vector<Case> cases = {
      {{1}, 1, true},         {{2}, 2, true},       {{7}, 7, true},       {{12}, 12, true},
      {{2, 2}, 3, true},      {{2, 4}, 5, true},    {{3, 3}, 5, true},    {{2, 6}, 7, true},
      {{4, 4}, 7, true},      {{2, 2, 2}, 4, true}, {{2, 2, 4}, 6, true}, {{2, 2, 2, 2}, 5, true},
      {{2, 2, 6}, 16, false},
  };
  for (const Case& c : cases) {
    std::string group;
    for (std::int32_t m : c.moduli) group += (group.empty() ? "" : " ") + std::to_string(m);
    EXPECT_EQ(longestAtom(c.moduli), c.bound) << group;
    const searchcheck::RunRecord reference =
        searchcheck::runReference({"/G[" + group + "]", "/OFX"});
    const std::int32_t longest =
        reference.lengthCounts.empty() ? 1 : reference.lengthCounts.rbegin()->first;
    if (c.exact)
      EXPECT_EQ(longest, c.bound) << group;
    else
      EXPECT_LE(longest, c.bound) << group;
  }
}

}  // namespace
}  // namespace vandric
