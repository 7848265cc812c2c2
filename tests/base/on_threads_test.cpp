#include "base/on_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <vector>

namespace vandric {
namespace {

// Every index runs once, spread or not.
TEST(OnThreads, RunsEachIndexOnce) {
  for (const bool spread : {false, true}) {
    std::vector<std::atomic<int>> runs(9);
    onThreads(runs.size(), spread, [&](std::size_t i) { ++runs[i]; });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << spread;
  }
}

// Sorting in stretches merged in rounds gives std::sort's order, however
// the stretches fall: sizes that the threads do not divide, many equal
// values, a descending start, and more threads than the stretches allow.
TEST(OnThreads, SortsAsOneSortWould) {
  std::mt19937 random(11);
  for (const std::size_t n : {0, 1, 4095, 4096 * 3 + 17, 100000}) {
    std::vector<int> values(n);
    for (int& v : values) v = static_cast<int>(random() % 1000);
    std::vector<int> descending = values;
    std::sort(descending.begin(), descending.end(), std::greater<>());
    for (const std::vector<int>* start : {&values, &descending})
      for (const std::size_t threads : {1, 2, 3, 7, 64}) {
        std::vector<int> expected = *start;
        std::sort(expected.begin(), expected.end());
        std::vector<int> sorted = *start;
        sortOnThreads(sorted.begin(), sorted.end(), std::less<>(), threads);
        EXPECT_EQ(sorted, expected) << n << " values on " << threads << " threads";
      }
  }
}

}  // namespace
}  // namespace vandric
