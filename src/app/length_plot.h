#pragma once

#include <string>

#include "classes/statistics.h"
#include "config/run_request.h"
#include "config/settings.h"

namespace vandric {

// The picture's size in pixels; a height of 0 gives each chart
// `defaultChartHeight`.
struct PlotSize {
  int width = 840;
  int height = 0;
};
inline constexpr int defaultChartHeight = 360;
// The smallest and largest width and height --plot-size takes.
inline constexpr int smallestPlotSide = 200;
inline constexpr int largestPlotSide = 20000;

// --plot-size=WIDTHxHEIGHT, as the request holds it: the default where it is
// not given. A value that is no such size, or one given without --plot, is
// refused (RefusedRunException), before the run starts.
PlotSize plotSizeOf(const RunRequest& request);

// The distribution of the atoms as an SVG bar chart: one bar per length
// (class "bar", with data-length and data-count), and with "/C" a second
// chart with one bar per cross number (class "cross-bar"), the two sharing
// the picture's height. Both axes are numeric: a bar stands at its length
// or cross number, so a value no atom has is a gap. The count axis is
// logarithmic when the counts span more than three orders of magnitude.
std::string lengthPlotSvg(const Settings& settings, const Statistics& statistics,
                          PlotSize size = {});

}  // namespace vandric
