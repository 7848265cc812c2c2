// The plot's tick steps: 1, 2 or 5 times a power of ten, the smallest at or
// above what the axis asks for, and their multiples written exactly.
#include "app/plot_ticks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandric {
namespace {

TEST(PlotTicks, TheStepIsTheSmallestRoundOneAtOrAboveTheLeast) {
  const struct {
    double least;
    int smallestExponent;
    int mantissa;
    int exponent;
  } cases[] = {
      {0, 0, 1, 0},        {1, 0, 1, 0},     {1.01, 0, 2, 0},     {3.8, 0, 5, 0},
      {5, 0, 5, 0},        {5.5, 0, 1, 1},   {19.0 / 5, 0, 5, 0}, {83104, 0, 1, 5},
      {0.3, 0, 1, 0},      {0.3, -6, 5, -1}, {0.05, -6, 5, -2},   {0.025, -6, 5, -2},
      {0.0001, -3, 1, -3}, {1e12, 0, 1, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.least);
    const RoundStep step = roundStepOf(c.least, c.smallestExponent);
    EXPECT_EQ(step.mantissa, c.mantissa);
    EXPECT_EQ(step.exponent, c.exponent);
    EXPECT_GE(step.value(), c.least * (1 - 1e-12));
  }
  EXPECT_EQ(RoundStep({5, -1}).larger().mantissa, 1);
  EXPECT_EQ(RoundStep({5, -1}).larger().exponent, 0);
}

TEST(PlotTicks, MultiplesAreWrittenWithTheStepsDecimals) {
  const struct {
    std::int64_t multiple;
    RoundStep step;
    std::string text;
  } cases[] = {
      {0, {5, 0}, "0"},      {4, {5, 0}, "20"},     {3, {2, 3}, "6000"},
      {0, {1, 3}, "0"},      {3, {1, -1}, "0.3"},   {10, {1, -1}, "1.0"},
      {3, {5, -2}, "0.15"},  {0, {2, -1}, "0.0"},   {34, {5, -2}, "1.70"},
      {-3, {5, -1}, "-1.5"}, {7, {1, -3}, "0.007"}, {123456, {1, 0}, "123456"},
  };
  for (const auto& c : cases) EXPECT_EQ(multipleText(c.multiple, c.step), c.text);
}

TEST(PlotTicks, TicksAreTheMultiplesWithinTheRangeEndsIncluded) {
  const auto labels = [](double low, double high, RoundStep step) {
    std::vector<std::string> texts;
    for (const LinearTick& tick : linearTicks(low, high, step)) texts.push_back(tick.label);
    return texts;
  };
  EXPECT_EQ(labels(0, 20, {5, 0}), (std::vector<std::string>{"0", "5", "10", "15", "20"}));
  EXPECT_EQ(labels(1.5, 40.5, {1, 1}), (std::vector<std::string>{"10", "20", "30", "40"}));
  // 0.3 is three tenths however it rounds.
  EXPECT_EQ(labels(0.3, 0.6, {1, -1}), (std::vector<std::string>{"0.3", "0.4", "0.5", "0.6"}));
  EXPECT_EQ(labels(0.025, 1.725, {5, -1}), (std::vector<std::string>{"0.5", "1.0", "1.5"}));
  EXPECT_EQ(labels(37.5, 40.5, {1, 0}), (std::vector<std::string>{"38", "39", "40"}));
  EXPECT_TRUE(labels(1.1, 1.9, {1, 0}).empty());
}

}  // namespace
}  // namespace vandric
