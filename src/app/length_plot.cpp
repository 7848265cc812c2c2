#include "app/length_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "app/plot_labels.h"
#include "app/plot_ticks.h"
#include "base/exception.h"
#include "classes/cross_numbers.h"
#include "classes/statistics_report.h"
#include "cli/option_table.h"

namespace vandric {

namespace {

// The side of a size as written: digits alone, in range; 0 for anything else.
int sideOf(const std::string& text) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  const int side = std::stoi(text);
  return side >= smallestPlotSide && side <= largestPlotSide ? side : 0;
}

std::string groupTitle(const Group& group) {
  std::string title;
  // The empty title marks the first modulus, which gets no plus sign: 2,2,4 gives Z_2+Z_2+Z_4.
  for (std::int32_t m : group.moduli()) title += (title.empty() ? "Z_" : "+Z_") + std::to_string(m);
  return title.empty() ? "the trivial group" : title;
}

// One bar: its place on the numeric axis, its value as its data attribute
// writes it, and its count.
struct Bar {
  double at = 0;
  std::string data = {};
  std::int64_t count = 0;
};

// What one chart shows.
struct Series {
  std::string title = {};
  std::string axisTitle = {};
  std::string barClass = {};
  std::string dataName = {};
  std::vector<Bar> bars = {};
  // The distance of neighbouring places on the axis: every bar stands at a
  // multiple of it, so a multiple without a bar is a gap one bar wide.
  double slot = 1;
  // The least exponent of the axis's tick step (0: whole numbers).
  int smallestExponent = 0;
};

constexpr double margin = 8;
constexpr double titleFont = 16, smallestTitleFont = 8;
constexpr double axisFont = 12;
constexpr double tickFont = 10;
constexpr double countFont = 9, smallestCountFont = 7;
constexpr double tickLength = 4;
// Between a text and the line or bar it belongs to.
constexpr double textGap = 3;
// The least height of a bar: a count of 1 has none on a logarithmic axis
// from 10^0, and next to a large count almost none on a linear one; drawn
// this high, it still differs from a gap.
constexpr double leastBarHeight = 2;
constexpr const char* barColour = "#4a7ab5";

// The height of a line of text of this size, ascent and descent.
double lineHeight(double fontSize) {
  return labelAscent("(", fontSize) + labelDescent("(", fontSize);
}

int digitCount(std::int64_t n) {
  return static_cast<int>(std::to_string(n).size());
}

// The count axis: linear from 0 to a multiple of a round step at or above
// the largest count, or logarithmic from 10^0 to the power of ten at or
// above it, one decade per tick.
struct CountAxis {
  bool logarithmic = false;
  RoundStep step;               // linear: between ticks
  std::int64_t topTick = 1;     // linear: the value at the top
  int decades = 1;              // logarithmic: the exponent at the top
  std::int64_t labelEvery = 1;  // logarithmic: a label every so many decades

  // The share of the axis's height up to the count.
  double share(std::int64_t count) const {
    if (count <= 0) return 0;
    if (logarithmic) return std::log10(static_cast<double>(count)) / decades;
    return static_cast<double>(count) / static_cast<double>(topTick);
  }
};

// Whether the counts, from `least` to `most`, span more than three orders
// of magnitude, which a linear axis would flatten.
bool logarithmicFor(std::int64_t most, std::int64_t least) {
  return least > 0 && static_cast<double>(most) / static_cast<double>(least) > 1000;
}

CountAxis countAxis(std::int64_t most, std::int64_t least, double plotHeight) {
  CountAxis axis;
  axis.logarithmic = logarithmicFor(most, least);
  if (axis.logarithmic) {
    // The least power of ten at or above the largest count: 10^d, d the
    // number of digits of one less.
    axis.decades = digitCount(most - 1);
    // A label every so many decades, the fewest that keeps the labels (the
    // superscript included) apart.
    const double labelHeight =
        superscriptRise * tickFont + labelAscent("0", tickFont * superscriptScale) + 4;
    const RoundStep every = roundStepOf(labelHeight * axis.decades / std::max(plotHeight, 1.0), 0);
    axis.labelEvery = static_cast<std::int64_t>(std::llround(every.value()));
    return axis;
  }
  // About five intervals, fewer where the axis is too short for five labels
  // a line and a half apart; never a step below 1, as counts are whole.
  const double intervals = std::clamp(std::floor(plotHeight / (2.2 * tickFont)), 1.0, 5.0);
  axis.step = roundStepOf(static_cast<double>(most) / intervals, 0);
  const auto step = static_cast<std::int64_t>(std::llround(axis.step.value()));
  axis.topTick = (most + step - 1) / step * step;
  return axis;
}

// One chart in the band from `top`, `height` high. Its labels are placed by
// LabelPlacer, most important first, so that no text covers another: the
// title (made smaller, down to 8 px, where it is wider than the picture,
// and left out below that), the axis titles (the count axis's shortened to
// "atoms" where the chart is too low for it), the count axis's tick labels,
// the place axis's tick labels, and then the counts on the bars, from left
// to right. Ticks come at round steps chosen far enough apart for their
// labels. The counts stand above their bars, horizontal where every count
// of the chart fits within its bar's slot, else all turned upright (and
// made smaller, down to 7 px, to fit their slots side by side); a
// count, or any other label, that would still come within a pixel of a
// text placed before it, or leave the chart, is left out, so on narrow
// bars every other count may be shown.
void chart(std::string& out, double top, double width, double height, const Series& series) {
  LabelPlacer placer({0, top, width, top + height});
  std::int64_t most = 1, least = 0;
  for (const Bar& bar : series.bars) {
    most = std::max(most, bar.count);
    if (bar.count > 0) least = least == 0 ? bar.count : std::min(least, bar.count);
  }

  // The title, shrunk to the picture's width.
  const double titleSize =
      std::min(titleFont, (width - 2 * margin) / std::max(labelWidth(series.title, 1), 1.0));
  const double titleBottom = top + margin + lineHeight(titleSize);
  if (titleSize >= smallestTitleFont)
    placer.place({.text = series.title,
                  .x = width / 2,
                  .y = titleBottom - labelDescent(series.title, titleSize),
                  .fontSize = titleSize,
                  .cssClass = "title"});

  // Across: the count axis's title (upright) and its tick labels left of the
  // axis; the tick labels are at most one digit wider than the largest count,
  // as the top tick is below ten times it.
  const bool logarithmic = logarithmicFor(most, least);
  const double widestCountTick =
      logarithmic
          ? labelWidth("10", tickFont) +
                labelWidth(std::to_string(digitCount(most)), tickFont * superscriptScale)
          : labelWidth(std::string(static_cast<std::size_t>(digitCount(most) + 1), '0'), tickFont);
  const double left = margin + lineHeight(axisFont) + 2 * textGap + widestCountTick + tickLength;
  const double right = width - margin - 12;
  const double plotWidth = std::max(right - left, 1.0);
  // Down: the tick labels of the places and the axis's title below the axis.
  const double bottom = top + height - margin - lineHeight(axisFont) - 4 - tickLength - textGap -
                        lineHeight(tickFont);

  double low = 0.5, high = 1.5;
  if (!series.bars.empty()) {
    low = series.bars.front().at - series.slot / 2;
    high = series.bars.back().at + series.slot / 2;
  }
  const double slotWidth = series.slot / (high - low) * plotWidth;
  auto across = [&](double at) { return left + (at - low) / (high - low) * plotWidth; };

  // The counts' texts, and how far above its bar each reaches.
  bool horizontal = true;
  for (const Bar& bar : series.bars)
    horizontal = horizontal && labelWidth(std::to_string(bar.count), countFont) <= slotWidth - 2;
  // Upright counts are made smaller, down to 7 px, where their lines would
  // not fit side by side in the slots, a pixel apart.
  const double countSize =
      horizontal ? countFont
                 : std::clamp((slotWidth - 1.01) / (labelAscent("0", 1) + labelDescent("0", 1)),
                              smallestCountFont, countFont);
  auto reach = [&](const Bar& bar) {
    const std::string text = std::to_string(bar.count);
    return textGap + (horizontal ? labelAscent(text, countSize) + labelDescent(text, countSize)
                                 : labelWidth(text, countSize));
  };
  // Room above the plot for the counts of the tallest bars: a bar reaching
  // a share s of the plot's height h, with the room r above it, leaves
  // (1 - s) (h0 - r) + r for its count, h0 the height without the room.
  // The shares are taken at most as large as the final axis makes them
  // (its top is at or above the largest count), which asks for more room,
  // never less.
  const double fullHeight = bottom - (titleBottom + 2 * textGap);
  double room = 0;
  for (const Bar& bar : series.bars) {
    double share = logarithmic ? std::log10(static_cast<double>(bar.count)) /
                                     std::log10(static_cast<double>(most))
                               : static_cast<double>(bar.count) / static_cast<double>(most);
    share = std::max(share, leastBarHeight / std::max(fullHeight, 1.0));
    room = std::max(room, (reach(bar) - (1 - share) * fullHeight) / share);
  }
  room = std::clamp(room, 0.0, 0.4 * std::max(fullHeight, 0.0));
  const double plotTop = titleBottom + 2 * textGap + room;
  const double plotHeight = std::max(bottom - plotTop, 1.0);
  const CountAxis axis = countAxis(most, least, plotHeight);
  auto up = [&](double share) { return bottom - share * plotHeight; };

  // The bars, from the axis up.
  for (const Bar& bar : series.bars) {
    const double h = std::max(axis.share(bar.count) * plotHeight, leastBarHeight);
    out += "<rect class=\"" + series.barClass + "\" " + series.dataName + "=\"" + bar.data +
           "\" data-count=\"" + std::to_string(bar.count) + "\" x=\"" +
           svgNumber(across(bar.at) - 0.4 * slotWidth) + "\" y=\"" + svgNumber(bottom - h) +
           "\" width=\"" + svgNumber(0.8 * slotWidth) + "\" height=\"" + svgNumber(h) +
           "\" fill=\"" + barColour + "\"/>\n";
  }
  out += "<line class=\"axis\" x1=\"" + svgNumber(left) + "\" y1=\"" + svgNumber(bottom) +
         "\" x2=\"" + svgNumber(left + plotWidth) + "\" y2=\"" + svgNumber(bottom) +
         "\" stroke=\"black\"/>\n";
  out += "<line class=\"axis\" x1=\"" + svgNumber(left) + "\" y1=\"" + svgNumber(plotTop) +
         "\" x2=\"" + svgNumber(left) + "\" y2=\"" + svgNumber(bottom) + "\" stroke=\"black\"/>\n";

  placer.place({.text = series.axisTitle,
                .x = left + plotWidth / 2,
                .y = top + height - margin - labelDescent(series.axisTitle, axisFont),
                .fontSize = axisFont,
                .cssClass = "axis-title"});
  // The count axis's title, shortened where the plot is too low for it.
  for (const std::string& text :
       {std::string(logarithmic ? "atoms (log scale)" : "atoms"), std::string("atoms")})
    if (placer.place({.text = text,
                      .x = margin + labelAscent(text, axisFont),
                      .y = (plotTop + bottom) / 2,
                      .fontSize = axisFont,
                      .upright = true,
                      .cssClass = "axis-title"}))
      break;

  // The count axis's ticks: a mark at each, a label where there is room.
  auto countTick = [&](double y, const std::string& value, std::string text,
                       std::string superscript, bool labelled) {
    out += "<line class=\"y-tick-mark\" data-value=\"" + value + "\" x1=\"" +
           svgNumber(left - tickLength) + "\" y1=\"" + svgNumber(y) + "\" x2=\"" + svgNumber(left) +
           "\" y2=\"" + svgNumber(y) + "\" stroke=\"black\"/>\n";
    if (!labelled) return;
    placer.place({.text = std::move(text),
                  .superscript = std::move(superscript),
                  .x = left - tickLength - textGap,
                  .y = y + labelAscent("0", tickFont) / 2,
                  .fontSize = tickFont,
                  .anchor = LabelAnchor::End,
                  .cssClass = "y-tick",
                  .dataValue = value});
  };
  if (axis.logarithmic) {
    std::string power = "1";
    for (int e = 0; e <= axis.decades; ++e, power += "0")
      countTick(up(static_cast<double>(e) / axis.decades), power, "10", std::to_string(e),
                e % axis.labelEvery == 0);
  } else {
    for (const LinearTick& tick : linearTicks(0, static_cast<double>(axis.topTick), axis.step))
      countTick(up(tick.value / static_cast<double>(axis.topTick)), tick.label, tick.label, "",
                true);
  }

  // The place axis's ticks: the least round step, and no finer than the
  // places, whose labels stand at least a line and a half apart.
  if (!series.bars.empty()) {
    RoundStep step =
        roundStepOf(std::max(series.slot * (1 - 1e-9), (high - low) * 1.5 * tickFont / plotWidth),
                    series.smallestExponent);
    std::vector<LinearTick> ticks;
    for (int tries = 0; tries < 64; ++tries, step = step.larger()) {
      ticks = linearTicks(low, high, step);
      double widest = 0;
      for (const LinearTick& tick : ticks)
        widest = std::max(widest, labelWidth(tick.label, tickFont));
      if (step.value() / (high - low) * plotWidth >= widest + 1.5 * tickFont) break;
    }
    for (const LinearTick& tick : ticks) {
      const double x = across(tick.value);
      out += "<line class=\"x-tick-mark\" data-value=\"" + tick.label + "\" x1=\"" + svgNumber(x) +
             "\" y1=\"" + svgNumber(bottom) + "\" x2=\"" + svgNumber(x) + "\" y2=\"" +
             svgNumber(bottom + tickLength) + "\" stroke=\"black\"/>\n";
      placer.place({.text = tick.label,
                    .x = x,
                    .y = bottom + tickLength + textGap + labelAscent(tick.label, tickFont),
                    .fontSize = tickFont,
                    .cssClass = "x-tick",
                    .dataValue = tick.label});
    }
  }

  // The counts, above their bars.
  for (const Bar& bar : series.bars) {
    const std::string text = std::to_string(bar.count);
    const double barTop = bottom - std::max(axis.share(bar.count) * plotHeight, leastBarHeight);
    const double x = across(bar.at);
    if (horizontal)
      placer.place({.text = text,
                    .x = x,
                    .y = barTop - textGap - labelDescent(text, countSize),
                    .fontSize = countSize,
                    .cssClass = "count"});
    else
      placer.place({.text = text,
                    .x = x + (labelAscent(text, countSize) - labelDescent(text, countSize)) / 2,
                    .y = barTop - textGap,
                    .fontSize = countSize,
                    .anchor = LabelAnchor::Start,
                    .upright = true,
                    .cssClass = "count"});
  }
  out += placer.svg();
}

}  // namespace

PlotSize plotSizeOf(const RunRequest& request) {
  PlotSize size;
  const std::string& value = request.plotSize;
  if (value.empty()) return size;
  if (request.plotFile.empty())
    throw RefusedRunException(std::string(option::plotSize) + " needs " +
                              std::string(option::plot) + "=FILE.");
  const std::size_t x = value.find('x');
  if (x != std::string::npos) {
    size.width = sideOf(value.substr(0, x));
    size.height = sideOf(value.substr(x + 1));
  }
  if (x == std::string::npos || size.width == 0 || size.height == 0)
    throw RefusedRunException(std::string(option::plotSize) + "=" + value +
                              ": the size must be WIDTHxHEIGHT in pixels, each a whole number "
                              "from " +
                              std::to_string(smallestPlotSide) + " to " +
                              std::to_string(largestPlotSide) + ".");
  return size;
}

std::string lengthPlotSvg(const Settings& settings, const Statistics& statistics, PlotSize size) {
  const Group& group = settings.group();
  const std::string name = groupTitle(group);
  std::vector<Series> charts;

  Series lengths{.title = "Atoms over " + name + " by length (" +
                          std::to_string(statistics.sequencesFound) + " in all)",
                 .axisTitle = "length",
                 .barClass = "bar",
                 .dataName = "data-length"};
  for (const auto& [length, count] : statistics.lengthCounts)
    lengths.bars.push_back({static_cast<double>(length), std::to_string(length), count});
  charts.push_back(std::move(lengths));

  if (settings.crossNumbers) {
    // Cross numbers are whole multiples of 1/exp(G); the bars stand at the
    // multiples of the finest step the cross numbers present share, so that
    // a lattice the atoms keep to (over Z_40, twentieths) leaves no gaps of
    // its own and a value missing from it (33/20) shows.
    const std::int64_t exponent = group.moduli().empty() ? 1 : group.moduli().back();
    const CrossNumberSummary summary = summarizeCrossNumbers(
        statistics, group.moduli(), searchedEveryZeroSumFreeSequence(settings));
    Series cross{.title = "Atoms over " + name + " by cross number",
                 .axisTitle = "cross number",
                 .barClass = "cross-bar",
                 .dataName = "data-cross-number",
                 .smallestExponent = -6};
    std::vector<std::int64_t> units;
    for (const auto& [k, count] : summary.counts) {
      units.push_back(k.numerator * (exponent / k.denominator));
      cross.bars.push_back({static_cast<double>(units.back()) / static_cast<double>(exponent),
                            fractionText(k), count});
    }
    std::int64_t common = 0;
    for (std::int64_t u : units) common = std::gcd(common, u - units.front());
    cross.slot = static_cast<double>(common == 0 ? 1 : common) / static_cast<double>(exponent);
    charts.push_back(std::move(cross));
  }

  const double width = size.width;
  const double height =
      size.height != 0 ? size.height : static_cast<double>(defaultChartHeight * charts.size());
  const double chartHeight = height / static_cast<double>(charts.size());
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svgNumber(width) + "\" height=\"" +
         svgNumber(height) + "\" viewBox=\"0 0 " + svgNumber(width) + " " + svgNumber(height) +
         "\" font-family=\"sans-serif\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  for (std::size_t i = 0; i < charts.size(); ++i) {
    out += "<g class=\"chart\">\n";
    chart(out, chartHeight * static_cast<double>(i), width, chartHeight, charts[i]);
    out += "</g>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace vandric
