/*
 * Draws the atom counts as a standalone SVG: a bar chart by length and, when cross numbers are on,
 * a second one below it. lengthPlotSvg gathers label and count pairs, writes the opening tag and
 * the background, then has chart append each picture to the same stream before it closes the tag.
 * Each chart picks its own scale from its own counts, so bar heights cannot be compared between
 * the two.
 */
#include "app/length_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#include "classes/cross_numbers.h"
#include "classes/statistics_report.h"

namespace vandric {

namespace {

std::string groupTitle(const Group& group) {
  std::string title;
  // The empty title marks the first modulus, which gets no plus sign: 2,2,4 gives Z_2+Z_2+Z_4.
  for (std::int32_t m : group.moduli()) title += (title.empty() ? "Z_" : "+Z_") + std::to_string(m);
  return title.empty() ? "the trivial group" : title;
}

// One chart at vertical offset `top`: bars for (label, count) pairs.
void chart(std::ostringstream& out, double top, const std::string& title, const std::string& axis,
           const std::vector<std::pair<std::string, std::int64_t>>& bars, const char* barClass,
           const char* dataName) {
  // The plot spans x from 80 to 800 and y from top + 40 to top + 300; the axis title at top + 336
  // still fits the 360 units a chart is given.
  const double left = 80, width = 720, height = 260;
  // `most` starts at 1 so that scaling never divides by zero. `least` is the smallest positive
  // count, with 0 meaning none seen yet.
  std::int64_t most = 1, least = 0;
  for (const auto& [label, count] : bars) {
    most = std::max(most, count);
    if (count > 0) least = least == 0 ? count : std::min(least, count);
  }
  // Counts of 5000 and 4 have a ratio of 1250 and get the log scale; 3000 and 3 give exactly 1000
  // and stay linear. Testing `least` first avoids a division by zero.
  const bool logarithmic = least > 0 && static_cast<double>(most) / least > 1000;
  const double topValue = logarithmic ? std::ceil(std::log10(static_cast<double>(most))) : 1.0;
  auto scaled = [&](std::int64_t count) {
    if (count <= 0) return 0.0;
    if (!logarithmic) return static_cast<double>(count) / static_cast<double>(most);
    // The added 1 gives a count of 1 a visible bar, since its logarithm is 0. With a maximum of
    // 5000, topValue is 4, so a count of 1 fills 1/5 of the height and 5000 about 0.94.
    return (std::log10(static_cast<double>(count)) + 1) / (topValue + 1);
  };
  // SVG y grows downward, so heights are subtracted from `bottom`.
  const double bottom = top + 40 + height;
  out << "<text x=\"" << left + width / 2 << "\" y=\"" << top + 20
      << "\" text-anchor=\"middle\" font-size=\"16\">" << title << "</text>\n";
  out << "<line x1=\"" << left << "\" y1=\"" << bottom << "\" x2=\"" << left + width << "\" y2=\""
      << bottom << "\" stroke=\"black\"/>\n";
  out << "<line x1=\"" << left << "\" y1=\"" << top + 40 << "\" x2=\"" << left << "\" y2=\""
      << bottom << "\" stroke=\"black\"/>\n";
  out << "<text x=\"" << left + width / 2 << "\" y=\"" << bottom + 36
      << "\" text-anchor=\"middle\" font-size=\"12\">" << axis << "</text>\n";
  out << "<text x=\"20\" y=\"" << top + 40 + height / 2
      << "\" font-size=\"12\" transform=\"rotate(-90 20 " << top + 40 + height / 2
      << ")\" text-anchor=\"middle\">atoms" << (logarithmic ? " (log scale)" : "") << "</text>\n";
  // Count axis ticks: powers of ten on a log scale, quarters otherwise.
  if (logarithmic) {
    for (int e = 0; e <= static_cast<int>(topValue); ++e) {
      // Has to match the formula in `scaled`, or the ticks would not line up with the bars: with
      // topValue 4, the 1e0 tick sits 52 units above the axis.
      const double y = bottom - height * (e + 1) / (topValue + 1);
      out << "<text x=\"" << left - 6 << "\" y=\"" << y + 4
          << "\" text-anchor=\"end\" font-size=\"10\">1e" << e << "</text>\n";
    }
  } else {
    for (int q = 0; q <= 4; ++q) {
      const double y = bottom - height * q / 4;
      // Ticks are doubles and need not be whole: a maximum of 6 gives 0, 1.5, 3, 4.5 and 6.
      out << "<text x=\"" << left - 6 << "\" y=\"" << y + 4
          << "\" text-anchor=\"end\" font-size=\"10\">" << static_cast<double>(most) * q / 4
          << "</text>\n";
    }
  }
  // Eight bars get slots of 90 units, each with a bar 72 wide and a margin of 9 on either side.
  // With no bars, only the axes and texts are drawn.
  const double slot = bars.empty() ? width : width / static_cast<double>(bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const auto& [label, count] = bars[i];
    const double h = height * scaled(count);
    const double x = left + slot * static_cast<double>(i) + slot * 0.1;
    // The data attributes hold the label and the exact count, so a reader of the SVG need not work
    // back from a scaled height.
    out << "<rect class=\"" << barClass << "\" " << dataName << "=\"" << label << "\" data-count=\""
        << count << "\" x=\"" << x << "\" y=\"" << bottom - h << "\" width=\"" << slot * 0.8
        << "\" height=\"" << h << "\" fill=\"#4a7ab5\"/>\n";
    out << "<text x=\"" << x + slot * 0.4 << "\" y=\"" << bottom + 14
        << "\" text-anchor=\"middle\" font-size=\"10\">" << label << "</text>\n";
    out << "<text x=\"" << x + slot * 0.4 << "\" y=\"" << bottom - h - 4
        << "\" text-anchor=\"middle\" font-size=\"9\">" << count << "</text>\n";
  }
}

}  // namespace

std::string lengthPlotSvg(const Settings& settings, const Statistics& statistics) {
  const Group& group = settings.group();
  std::vector<std::pair<std::string, std::int64_t>> lengths;
  for (const auto& [length, count] : statistics.lengthCounts)
    lengths.emplace_back(std::to_string(length), count);
  std::vector<std::pair<std::string, std::int64_t>> cross;
  if (settings.crossNumbers) {
    const CrossNumberSummary summary = summarizeCrossNumbers(
        statistics, group.moduli(), searchedEveryZeroSumFreeSequence(settings));
    for (const auto& [k, count] : summary.counts) cross.emplace_back(fractionText(k), count);
  }
  const double chartHeight = 360;
  // Must agree with the charts drawn below: the second one starts at chartHeight and would be cut
  // off in a single-height image.
  const double height = settings.crossNumbers ? 2 * chartHeight : chartHeight;
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"840\" height=\"" << height
      << "\" viewBox=\"0 0 840 " << height << "\" font-family=\"sans-serif\">\n";
  // Drawn first because later SVG elements paint over earlier ones.
  out << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  const std::string name = groupTitle(group);
  chart(out, 0,
        "Atoms over " + name + " by length (" + std::to_string(statistics.sequencesFound) +
            " in all)",
        "length", lengths, "bar", "data-length");
  if (settings.crossNumbers)
    chart(out, chartHeight, "Atoms over " + name + " by cross number", "cross number", cross,
          "cross-bar", "data-cross-number");
  out << "</svg>\n";
  return out.str();
}

}  // namespace vandric
