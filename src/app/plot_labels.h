#pragma once

#include <string>
#include <vector>

namespace vandric {

// A rectangle of the picture, in pixels, y growing downwards.
struct PlotBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

enum class LabelAnchor { Start, Middle, End };

// One text of a plot. Its anchor point (x, y) lies on the baseline; an
// upright label is turned a quarter counterclockwise about it, so that it
// reads upwards.
struct PlotLabel {
  std::string text = {};
  // Written after the text, smaller and raised: the exponent of "10^3".
  std::string superscript = {};
  double x = 0;
  double y = 0;
  double fontSize = 10;
  LabelAnchor anchor = LabelAnchor::Middle;
  bool upright = false;
  std::string cssClass = {};
  // Added to the element as data-value, for scripts and tests; may be empty.
  std::string dataValue = {};
};

// A number as SVG attributes write it: at most two decimals, none where
// they are zeros.
std::string svgNumber(double value);

// Estimates of a text's extent in a sans-serif face, from its characters
// and font size. They are meant to be at least what the usual faces draw
// (DejaVu Sans, the widest of them, Helvetica, Arial): digits and most
// lower-case letters at 0.66 em, narrow signs at 0.5, capitals at 0.8 and
// "m", "w", "M", "W" and the wide signs "+", "=" at 1; a text of digits
// alone rises 0.76 em above its baseline and does not descend, any other
// 0.93 em above and 0.24 below.
double labelWidth(const std::string& text, double fontSize);
double labelAscent(const std::string& text, double fontSize);
double labelDescent(const std::string& text, double fontSize);

// The estimated box the label covers (superscript and turn included).
PlotBox labelBox(const PlotLabel& label);

// The superscript is this much smaller than the text and raised this much
// (in ems of the text).
inline constexpr double superscriptScale = 0.7;
inline constexpr double superscriptRise = 0.45;

// The texts of one chart, placed one by one, most important first: a label
// is placed only where its box lies inside the chart's bounds and keeps a
// pixel's distance from every label placed before it, so that no text of
// the picture covers another.
class LabelPlacer {
 public:
  explicit LabelPlacer(PlotBox bounds) : bounds_(bounds) {}

  bool fits(const PlotLabel& label) const;
  // Places the label where it fits; whether it did.
  bool place(const PlotLabel& label);

  // The labels placed, as SVG text elements, one a line.
  std::string svg() const;

 private:
  PlotBox bounds_;
  std::vector<PlotLabel> placed_;
  std::vector<PlotBox> boxes_;
};

}  // namespace vandric
