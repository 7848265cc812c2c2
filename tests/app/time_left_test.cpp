// The time left on the progress line: its rounding, and when it is shown.

#include "app/time_left.h"

#include <gtest/gtest.h>

#include <vector>

namespace vandric {
namespace {

TEST(TimeLeftText, RoundsToWhatAProjectionCanTell) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "about 5 s left"},  // never "0 s" while the run goes on
      {-3, "about 5 s left"},      {2.4, "about 5 s left"},
      {7.4, "about 5 s left"},     {7.5, "about 10 s left"},
      {42, "about 40 s left"},     {57.4, "about 55 s left"},
      {57.5, "about 1 min left"},  // 60 s is a minute
      {89, "about 1 min left"},    {90, "about 2 min left"},
      {185, "about 3 min left"},   {3569, "about 59 min left"},
      {3570, "about 1.0 h left"},  // 59.5 min is an hour
      {5400, "about 1.5 h left"},  {35819, "about 9.9 h left"},
      {35820, "about 10 h left"},  // 9.95 h
      {200000, "about 56 h left"},
  };
  for (const auto& c : cases) EXPECT_EQ(timeLeftText(c.seconds), c.text) << c.seconds;
}

// Redraws half a second apart from a second on, each with its estimate.
std::vector<bool> shownAt(const std::vector<double>& estimates) {
  TimeLeft left;
  std::vector<bool> shown;
  for (std::size_t i = 0; i < estimates.size(); ++i)
    shown.push_back(left.next(1 + 0.5 * static_cast<double>(i), estimates[i]).has_value());
  return shown;
}

TEST(TimeLeft, IsShownOnceTheEstimateHasSettledAndStays) {
  const struct {
    const char* what;
    std::vector<double> estimates;
    std::vector<bool> shown;
  } cases[] = {
      {"steady from the start: after six redraws",
       {0.01, 0.015, 0.02, 0.025, 0.03, 0.035, 0.04},
       {false, false, false, false, false, true, true}},
      {"below 1 %: not yet",
       {0.001, 0.0015, 0.002, 0.0025, 0.003, 0.0035, 0.004},
       std::vector<bool>(7, false)},
      {"a leap early: once six steady redraws follow it",
       {0.01, 0.1, 0.12, 0.14, 0.16, 0.18, 0.2, 0.22},
       {false, false, false, false, false, false, true, true}},
      {"settled, then a leap: still shown",
       {0.01, 0.015, 0.02, 0.025, 0.03, 0.035, 0.3, 0.31},
       {false, false, false, false, false, true, true, true}},
      {"nothing done: never", {0, 0, 0, 0, 0, 0, 0}, std::vector<bool>(7, false)},
  };
  for (const auto& c : cases) EXPECT_EQ(shownAt(c.estimates), c.shown) << c.what;
}

TEST(TimeLeft, IsTheMedianProjectionLessTheTimeSoFar) {
  TimeLeft left;
  std::optional<double> last;
  // A tenth of the search every second: ten seconds in all.
  for (int i = 0; i < 8; ++i) {
    const double seconds = 1 + 0.5 * i;
    last = left.next(seconds, seconds / 10);
  }
  ASSERT_TRUE(last.has_value());
  EXPECT_NEAR(*last, 10 - 4.5, 1e-9);
  // Past the projection the time left is none, not below it: the whole run
  // projected at 3.2 s, and the last redraw at 3.5 s.
  TimeLeft late;
  for (int i = 0; i < 6; ++i) {
    const double seconds = 1 + 0.5 * i;
    last = late.next(seconds, i < 5 ? seconds / 3.2 : 1.0);
  }
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(*last, 0.0);
}

}  // namespace
}  // namespace vandric
