#pragma once

#include <string>

#include "classes/statistics.h"
#include "config/settings.h"

namespace vandric {

// The distribution of the atoms as an SVG bar chart: one bar per length
// (class "bar", with data-length and data-count), and with "/C" a second
// chart with one bar per cross number (class "cross-bar"). Each chart has
// axes, the counts on the bars, and the group in its title; its count axis
// is logarithmic when the counts span more than three orders of magnitude.
std::string lengthPlotSvg(const Settings& settings, const Statistics& statistics);

}  // namespace vandric
