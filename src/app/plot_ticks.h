#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandric {

// A round step between the ticks of an axis: 1, 2 or 5 times a power of ten,
// so that every tick is a number a reader takes in at a glance.
struct RoundStep {
  int mantissa = 1;  // 1, 2 or 5
  int exponent = 0;

  double value() const;
  // The next round step up: 1 -> 2 -> 5 -> 10.
  RoundStep larger() const;
};

// The smallest round step of at least `least`, with an exponent of at least
// `smallestExponent` (0: whole numbers only).
RoundStep roundStepOf(double least, int smallestExponent);

// `multiple` times the step, written exactly, with as many decimals as the
// step has and no more: "40", "0.5", "1.0", "0.25".
std::string multipleText(std::int64_t multiple, RoundStep step);

// A tick of a linear axis: `multiple` times the step.
struct LinearTick {
  std::int64_t multiple = 0;
  double value = 0;
  std::string label;
};

// Every multiple of the step from `low` to `high`, both included.
std::vector<LinearTick> linearTicks(double low, double high, RoundStep step);

}  // namespace vandric
