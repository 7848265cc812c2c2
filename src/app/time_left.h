#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vandric {

// The time a run has left, as the progress line shows it: "about 40 s left",
// "about 3 min left", "about 1.5 h left". Rounded to what such a projection
// can tell: below a minute to 5 s (never below 5 s), below an hour to whole
// minutes, below ten hours to a tenth of an hour, above that to whole hours.
std::string timeLeftText(double seconds);

// The projection of the time left from the estimate of the part done, kept
// back until the estimate has settled. Each redraw projects the whole run's
// time as its seconds over its part done; the time left is the median of the
// last `settling` projections less the time so far, and it is shown from the
// first redraw at which those projections lie within a fifth of their
// median, the estimate at least 1 %, and on from there (a line whose time
// left came and went would be worse than one that waits). Early on the
// estimate moves by leaps, as the first large subtrees are weighed, and so
// does every projection from it.
class TimeLeft {
 public:
  static constexpr std::size_t settling = 6;  // three seconds of redraws

  // The time left at a redraw `seconds` into the search with `done` of it
  // done (0 to 1), or none while the estimate has not settled.
  std::optional<double> next(double seconds, double done);

 private:
  double projections_[settling] = {};
  std::size_t count_ = 0;  // projections made, of which the last `settling` are kept
  bool settled_ = false;
};

}  // namespace vandric
