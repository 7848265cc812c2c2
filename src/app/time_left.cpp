#include "app/time_left.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vandric {

std::string timeLeftText(double seconds) {
  char text[64];
  seconds = std::max(seconds, 0.0);
  if (seconds < 57.5) {
    const double steps = std::max(1.0, std::round(seconds / 5));
    std::snprintf(text, sizeof text, "about %.0f s left", steps * 5);
  } else if (seconds < 59.5 * 60) {
    std::snprintf(text, sizeof text, "about %.0f min left",
                  std::max(1.0, std::round(seconds / 60)));
  } else if (seconds < 9.95 * 3600) {
    std::snprintf(text, sizeof text, "about %.1f h left", std::round(seconds / 360) / 10);
  } else {
    std::snprintf(text, sizeof text, "about %.0f h left", std::round(seconds / 3600));
  }
  return text;
}

std::optional<double> TimeLeft::next(double seconds, double done) {
  if (!(done > 0) || !(seconds > 0)) return std::nullopt;
  projections_[count_ % settling] = seconds / std::min(done, 1.0);
  ++count_;
  if (count_ < settling) return std::nullopt;
  double sorted[settling];
  std::copy(std::begin(projections_), std::end(projections_), sorted);
  std::sort(std::begin(sorted), std::end(sorted));
  const double median = (sorted[settling / 2 - 1] + sorted[settling / 2]) / 2;
  if (!settled_)
    settled_ = done >= 0.01 && sorted[0] >= 0.8 * median && sorted[settling - 1] <= 1.2 * median;
  if (!settled_) return std::nullopt;
  return std::max(median - seconds, 0.0);
}

}  // namespace vandric
