#include "app/plot_ticks.h"

#include <cmath>

namespace vandric {

double RoundStep::value() const {
  return mantissa * std::pow(10.0, exponent);
}

RoundStep RoundStep::larger() const {
  if (mantissa == 1) return {2, exponent};
  if (mantissa == 2) return {5, exponent};
  return {1, exponent + 1};
}

RoundStep roundStepOf(double least, int smallestExponent) {
  RoundStep step{1, smallestExponent};
  // A step is tried from the smallest allowed one up; the counts and
  // places of a plot are far below 10^300, so the loop ends.
  while (step.value() < least && step.exponent < 300) step = step.larger();
  return step;
}

std::string multipleText(std::int64_t multiple, RoundStep step) {
  const bool negative = multiple < 0;
  std::string digits =
      std::to_string(negative ? -multiple * step.mantissa : multiple * step.mantissa);
  if (step.exponent >= 0) {
    if (digits != "0") digits.append(static_cast<std::size_t>(step.exponent), '0');
  } else {
    const auto decimals = static_cast<std::size_t>(-step.exponent);
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    digits.insert(digits.size() - decimals, ".");
  }
  return negative ? "-" + digits : digits;
}

std::vector<LinearTick> linearTicks(double low, double high, RoundStep step) {
  const double size = step.value();
  // A tick at an end of the range stays in despite rounding: the range's
  // ends are often multiples of the step themselves.
  const double slack = 1e-9 * size;
  std::vector<LinearTick> ticks;
  for (auto multiple = static_cast<std::int64_t>(std::ceil((low - slack) / size));
       static_cast<double>(multiple) * size <= high + slack; ++multiple)
    ticks.push_back({multiple, static_cast<double>(multiple) * size, multipleText(multiple, step)});
  return ticks;
}

}  // namespace vandric
