#include "app/plot_labels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace vandric {

namespace {

// The share of an em a character advances, rounded up from the widest of
// the usual sans-serif faces.
double advanceOf(char c) {
  constexpr std::string_view narrow = " .,:;'!|()[]/\\-_ijlfrt";
  constexpr std::string_view wide = "mwMW+=<>~%@&";
  if (wide.find(c) != std::string_view::npos) return 1.0;
  if (narrow.find(c) != std::string_view::npos) return 0.5;
  if (c >= 'A' && c <= 'Z') return 0.8;
  return 0.66;
}

bool digitsOnly(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

constexpr double gap = 1;

bool apart(const PlotBox& a, const PlotBox& b) {
  return a.right + gap <= b.left || b.right + gap <= a.left || a.bottom + gap <= b.top ||
         b.bottom + gap <= a.top;
}

bool inside(const PlotBox& box, const PlotBox& bounds) {
  return box.left >= bounds.left && box.right <= bounds.right && box.top >= bounds.top &&
         box.bottom <= bounds.bottom;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string svgNumber(double value) {
  const double rounded = std::round(value * 100) / 100;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", rounded == 0 ? 0.0 : rounded);
  std::string written = text;
  while (written.back() == '0') written.pop_back();
  if (written.back() == '.') written.pop_back();
  return written;
}

double labelWidth(const std::string& text, double fontSize) {
  double ems = 0;
  for (char c : text) ems += advanceOf(c);
  return ems * fontSize;
}

double labelAscent(const std::string& text, double fontSize) {
  return (digitsOnly(text) ? 0.76 : 0.93) * fontSize;
}

double labelDescent(const std::string& text, double fontSize) {
  return (digitsOnly(text) ? 0.02 : 0.24) * fontSize;
}

PlotBox labelBox(const PlotLabel& label) {
  const double small = label.fontSize * superscriptScale;
  double length = labelWidth(label.text, label.fontSize);
  double ascent = labelAscent(label.text, label.fontSize);
  const double descent = labelDescent(label.text, label.fontSize);
  if (!label.superscript.empty()) {
    length += labelWidth(label.superscript, small);
    ascent =
        std::max(ascent, superscriptRise * label.fontSize + labelAscent(label.superscript, small));
  }
  // Along the text from the anchor point, then across it from the baseline.
  const double from = label.anchor == LabelAnchor::Start    ? 0
                      : label.anchor == LabelAnchor::Middle ? -length / 2
                                                            : -length;
  if (!label.upright)
    return {label.x + from, label.y - ascent, label.x + from + length, label.y + descent};
  return {label.x - ascent, label.y - from - length, label.x + descent, label.y - from};
}

bool LabelPlacer::fits(const PlotLabel& label) const {
  const PlotBox box = labelBox(label);
  return inside(box, bounds_) &&
         std::all_of(boxes_.begin(), boxes_.end(),
                     [&box](const PlotBox& other) { return apart(box, other); });
}

bool LabelPlacer::place(const PlotLabel& label) {
  if (label.text.empty() || !fits(label)) return false;
  placed_.push_back(label);
  boxes_.push_back(labelBox(label));
  return true;
}

std::string LabelPlacer::svg() const {
  std::string out;
  for (const PlotLabel& label : placed_) {
    const std::string x = svgNumber(label.x), y = svgNumber(label.y);
    out += "<text class=\"" + label.cssClass + "\"";
    if (!label.dataValue.empty()) out += " data-value=\"" + escaped(label.dataValue) + "\"";
    out += " x=\"" + x + "\" y=\"" + y + "\" font-size=\"" + svgNumber(label.fontSize) + "\"";
    if (label.anchor != LabelAnchor::Start)
      out +=
          label.anchor == LabelAnchor::Middle ? " text-anchor=\"middle\"" : " text-anchor=\"end\"";
    if (label.upright) out += " transform=\"rotate(-90 " + x + " " + y + ")\"";
    out += ">" + escaped(label.text);
    if (!label.superscript.empty())
      out += "<tspan dy=\"" + svgNumber(-superscriptRise * label.fontSize) + "\" font-size=\"" +
             svgNumber(label.fontSize * superscriptScale) + "\">" + escaped(label.superscript) +
             "</tspan>";
    out += "</text>\n";
  }
  return out;
}

}  // namespace vandric
