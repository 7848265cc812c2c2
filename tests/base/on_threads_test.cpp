#include "base/on_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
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

// A call that throws, on this thread or on one of its own, does not end the
// process: every thread ends, the failure is thrown to the caller with its
// type, no index runs twice, and unspread the calls after it are skipped.
// Memory that runs out in a merge of large tables fails this way.
TEST(OnThreads, AFailureOnAnyThreadReachesTheCaller) {
  struct Case {
    std::size_t n;
    bool spread;
    std::size_t failing;
    bool lengthError;  // std::length_error, a size past max_size; else std::bad_alloc
  };
  const Case cases[] = {
      {1, false, 0, false}, {5, false, 1, false}, {5, false, 4, true},
      {2, true, 0, false},  {2, true, 1, false},  {8, true, 0, true},
      {8, true, 5, false},  {8, true, 7, true},   {64, true, 33, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.failing) + " of " + std::to_string(c.n) +
                 (c.spread ? ", spread" : ""));
    std::vector<std::atomic<int>> runs(c.n);
    auto f = [&](std::size_t i) {
      ++runs[i];
      if (i != c.failing) return;
      if (c.lengthError) throw std::length_error("vector::reserve");
      throw std::bad_alloc();
    };
    bool caught = false;
    try {
      onThreads(c.n, c.spread, f);
    } catch (const std::bad_alloc&) {
      caught = !c.lengthError;
    } catch (const std::length_error&) {
      caught = c.lengthError;
    }
    EXPECT_TRUE(caught) << "the failure did not reach the caller with its type";
    EXPECT_EQ(runs[c.failing].load(), 1);
    for (std::size_t i = 0; i < c.n; ++i) {
      EXPECT_LE(runs[i].load(), 1) << i;
      if (!c.spread) {
        EXPECT_EQ(runs[i].load(), i <= c.failing ? 1 : 0) << i;
      }
    }
  }
}

}  // namespace
}  // namespace vandric
