#include "classes/sorted_counts.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace vandric {
namespace {

using Counts = SortedCounts<int, std::greater<int>>;

std::vector<std::pair<int, std::int64_t>> entries(const Counts& counts) {
  return {counts.begin(), counts.end()};
}

// Keys met in any order, repeated or not, are held once each in the order
// of the comparison (here descending, so that an ascending default would
// show), as a map would hold them.
TEST(SortedCounts, HoldsEachKeyOnceInKeyOrder) {
  const std::vector<int> met = {5, 9, 1, 5, 7, 9, 9, 0, 12, 1, 6};
  Counts counts;
  std::map<int, std::int64_t, std::greater<int>> reference;
  for (const int key : met) {
    counts[key] += key + 1;
    reference[key] += key + 1;
  }
  EXPECT_EQ(entries(counts),
            (std::vector<std::pair<int, std::int64_t>>(reference.begin(), reference.end())));
  EXPECT_EQ(counts.size(), reference.size());
}

// Counts in key order are taken over by an empty table and added to the
// counts of a table that holds some, new keys falling into their places.
TEST(SortedCounts, AscendingCountsAreTakenOverOrAdded) {
  Counts counts;
  counts.addAscending({{9, 1}, {4, 2}, {2, 3}});
  EXPECT_EQ(entries(counts), (std::vector<std::pair<int, std::int64_t>>{{9, 1}, {4, 2}, {2, 3}}));
  counts.addAscending({{10, 5}, {4, 5}, {3, 5}, {1, 5}});
  EXPECT_EQ(entries(counts), (std::vector<std::pair<int, std::int64_t>>{
                                 {10, 5}, {9, 1}, {4, 7}, {3, 5}, {2, 3}, {1, 5}}));
}

}  // namespace
}  // namespace vandric
