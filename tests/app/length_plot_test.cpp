// The --plot picture, read as its reader sees it: rendered by a real SVG
// renderer (rsvg-convert), one bar per length (and per cross number with
// /C), no text over another, ticks at round numbers or powers of ten, bars
// from the axis, and a gap where a value has no atoms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/plot_labels.h"
#include "support/run_binary.h"

namespace vandric::e2e {
namespace {

// Advances by one character after each match, so overlapping matches count too: "aa" occurs twice
// in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool haveRenderer() {
  return std::system("command -v rsvg-convert > /dev/null 2>&1") == 0;
}

// One element of the picture, as the writer puts each on a line of its own.
struct Element {
  std::string line;
  std::map<std::string, std::string> attributes;
  std::string text = {};         // a text's own characters
  std::string superscript = {};  // those of its tspan
  std::map<std::string, std::string> tspan = {};

  const std::string& operator[](const std::string& name) const {
    static const std::string none;
    const auto found = attributes.find(name);
    return found == attributes.end() ? none : found->second;
  }
  double number(const std::string& name) const { return std::stod((*this)[name]); }
};

// The attributes of a start tag: every name="value" in it.
std::map<std::string, std::string> attributesOf(const std::string& tag) {
  std::map<std::string, std::string> found;
  for (std::size_t equals = tag.find("=\""); equals != std::string::npos;
       equals = tag.find("=\"", equals + 1)) {
    const std::size_t name = tag.rfind(' ', equals) + 1;
    const std::size_t close = tag.find('"', equals + 2);
    if (close == std::string::npos) break;
    found[tag.substr(name, equals - name)] = tag.substr(equals + 2, close - equals - 2);
    equals = close;
  }
  return found;
}

// The elements of one kind ("text", "rect", "line", "svg"), in order.
std::vector<Element> elementsOf(const std::string& svg, const std::string& tag) {
  std::vector<Element> found;
  std::istringstream lines(svg);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("<" + tag + " ", 0) != 0) continue;
    Element e{.line = line, .attributes = attributesOf(line.substr(0, line.find('>')))};
    if (tag == "text") {
      const std::size_t open = line.find('>') + 1;
      const std::size_t close = line.rfind("</text>");
      const std::string content = line.substr(open, close - open);
      const std::size_t span = content.find("<tspan");
      e.text = content.substr(0, span);
      if (span != std::string::npos) {
        const std::size_t spanOpen = content.find('>', span) + 1;
        e.tspan = attributesOf(content.substr(span, spanOpen - span));
        e.superscript = content.substr(spanOpen, content.find("</tspan>") - spanOpen);
      }
    }
    found.push_back(std::move(e));
  }
  return found;
}

// The picture's charts, each the text between its <g class="chart"> and
// </g>.
std::vector<std::string> chartsOf(const std::string& svg) {
  std::vector<std::string> charts;
  for (std::size_t at = svg.find("<g class=\"chart\">"); at != std::string::npos;
       at = svg.find("<g class=\"chart\">", at + 1))
    charts.push_back(svg.substr(at, svg.find("</g>", at) - at));
  return charts;
}

std::string describe(const Element& text) {
  return "\"" + text.text + (text.superscript.empty() ? "" : "^" + text.superscript) + "\" at (" +
         text["x"] + ", " + text["y"] + ")";
}

// The box of ink of each text, measured by the renderer: every text is
// drawn alone, at 4 times the size for a finer grid, on a page with a
// border of 50 px around the picture so that ink beyond its edge is seen,
// into one PostScript file whose page bounding boxes (in points, from the
// page's bottom) are the ink's extent.
std::vector<PlotBox> inkBoxes(const std::string& svg, const std::vector<Element>& texts) {
  const std::vector<Element> root = elementsOf(svg, "svg");
  if (root.size() != 1 || texts.empty()) {
    ADD_FAILURE() << "no picture, or no text in it";
    return {};
  }
  const double zoom = 4, border = 50 * zoom;
  const double pageHeight = root[0].number("height") * zoom + 2 * border;
  const auto px = [](double length) { return std::to_string(static_cast<long>(length)) + "px"; };
  ScratchDir dir;
  std::string command =
      "rsvg-convert -f ps -z 4 --page-width=" + px(root[0].number("width") * zoom + 2 * border) +
      " --page-height=" + px(pageHeight) + " --left=" + px(border) + " --top=" + px(border) +
      " -o '" + (dir.path() / "texts.ps").string() + "'";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string name = (dir.path() / ("t" + std::to_string(i) + ".svg")).string();
    std::ofstream(name) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        << root[0].line << "\n"
                        << texts[i].line << "\n</svg>\n";
    command += " '" + name + "'";
  }
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "rsvg-convert could not draw the texts alone";
    return {};
  }
  const std::string ps = readWholeFile(dir.path() / "texts.ps");
  std::vector<PlotBox> boxes;
  const std::string key = "%%PageBoundingBox:";
  // Points to pixels of the picture: 0.75 pt a pixel, less the border,
  // over the zoom.
  const auto across = [&](double points) { return (points / 0.75 - border) / zoom; };
  const auto down = [&](double points) {
    return ((pageHeight * 0.75 - points) / 0.75 - border) / zoom;
  };
  for (std::size_t at = ps.find(key); at != std::string::npos; at = ps.find(key, at + 1)) {
    double l = 0, b = 0, r = 0, t = 0;
    std::istringstream(ps.substr(at + key.size(), 64)) >> l >> b >> r >> t;
    boxes.push_back({across(l), down(t), across(r), down(b)});
  }
  EXPECT_EQ(boxes.size(), texts.size()) << "a page for each text";
  return boxes;
}

// Every pair of texts whose ink comes closer than half a pixel, and every
// text that leaves the picture.
std::vector<std::string> collisions(const std::string& svg, const std::vector<Element>& texts,
                                    const std::vector<PlotBox>& boxes) {
  std::vector<std::string> found;
  const Element root = elementsOf(svg, "svg").at(0);
  const PlotBox picture{0, 0, root.number("width"), root.number("height")};
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const PlotBox& a = boxes[i];
    if (a.left < picture.left || a.top < picture.top || a.right > picture.right ||
        a.bottom > picture.bottom)
      found.push_back(describe(texts[i]) + " leaves the picture");
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const PlotBox& b = boxes[j];
      const double gap = 0.5;
      if (a.right + gap > b.left && b.right + gap > a.left && a.bottom + gap > b.top &&
          b.bottom + gap > a.top)
        found.push_back(describe(texts[i]) + " and " + describe(texts[j]) + " overlap");
    }
  }
  return found;
}

// The label the writer placed, as it estimated its box.
PlotLabel labelOf(const Element& text) {
  const std::string& anchor = text["text-anchor"];
  return {.text = text.text,
          .superscript = text.superscript,
          .x = text.number("x"),
          .y = text.number("y"),
          .fontSize = text.number("font-size"),
          .anchor = anchor == "middle" ? LabelAnchor::Middle
                    : anchor == "end"  ? LabelAnchor::End
                                       : LabelAnchor::Start,
          .upright = !text["transform"].empty()};
}

// The measuring catches what it is meant to: two counts side by side, as
// the old picture drew them at Z_40's peak, overlap; a title cut off at the
// edge leaves the picture; texts well apart pass.
TEST(LengthPlotGeometry, OverlappingTextsAreFound) {
  ASSERT_TRUE(haveRenderer()) << "rsvg-convert (Debian: librsvg2-bin) is needed";
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"300\" height=\"100\" viewBox=\"0 0 300 100\" font-family=\"sans-serif\">\n";
  const struct {
    std::string texts;
    std::size_t collisions;
  } cases[] = {
      {"<text x=\"100\" y=\"50\" font-size=\"9\" text-anchor=\"middle\">415508</text>\n"
       "<text x=\"124\" y=\"50\" font-size=\"9\" text-anchor=\"middle\">372292</text>\n",
       1},
      {"<text x=\"100\" y=\"50\" font-size=\"9\" text-anchor=\"middle\">415508</text>\n"
       "<text x=\"150\" y=\"50\" font-size=\"9\" text-anchor=\"middle\">372292</text>\n",
       0},
      // Upright, one above the other's end.
      {"<text x=\"100\" y=\"60\" font-size=\"9\" transform=\"rotate(-90 100 60)\">415508</text>\n"
       "<text x=\"95\" y=\"40\" font-size=\"9\">1</text>\n",
       1},
      {"<text x=\"290\" y=\"20\" font-size=\"16\">Atoms</text>\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts);
    const std::string svg = head + c.texts + "</svg>\n";
    const std::vector<Element> texts = elementsOf(svg, "text");
    EXPECT_EQ(collisions(svg, texts, inkBoxes(svg, texts)).size(), c.collisions);
  }
}

struct PlotRun {
  std::vector<std::string> arguments;
  std::string svg;
};

PlotRun plotOf(std::vector<std::string> arguments) {
  arguments.insert(arguments.end(), {"/OFX", "--plot=p.svg"});
  BinaryRun run(VANDRIC_BINARY, arguments);
  run.wait();
  EXPECT_EQ(run.exitCode(), 0) << run.err();
  return {arguments, run.exitCode() == 0 ? run.file("p.svg") : ""};
}

// For a table of groups, at the default size and at sizes that crowd the
// labels: the picture renders and no two texts overlap or leave it; where
// there is room (the default size, and Z_40 at 360 px, where the upright
// counts are made smaller), every chart has its title, both axis titles,
// tick labels on both axes and every bar its count. The writer's estimate of each text's
// box holds the ink the renderer draws, so its spacing is no luck of these groups.
TEST(LengthPlotGeometry, NoTextOverlapsAnother) {
  ASSERT_TRUE(haveRenderer()) << "rsvg-convert (Debian: librsvg2-bin) is needed";
  const struct {
    std::vector<std::string> arguments;
    std::size_t charts;
    bool roomy;
  } cases[] = {
      {{"/G[4]"}, 1, true},
      {{"/G[2 4]"}, 1, true},
      {{"/G[40]"}, 1, true},
      {{"/G[50]", "/C"}, 2, true},
      {{"/G[2 2 2 2 2 2]"}, 1, true},
      // Upright counts made smaller to fit their slots.
      {{"/G[40]", "--plot-size=360x360"}, 1, true},
      {{"/G[40]", "/C", "--plot-size=320x400"}, 2, false},
      {{"/G[2 2 2 2 2 2]", "/C", "--plot-size", "200x200"}, 2, false},
      {{"/G[2 4]", "/C", "--plot-size=2400x260"}, 2, true},
  };
  for (const auto& c : cases) {
    const PlotRun run = plotOf(c.arguments);
    SCOPED_TRACE(::testing::PrintToString(run.arguments));
    ASSERT_FALSE(run.svg.empty());
    ScratchDir dir;
    const std::filesystem::path in = dir.path() / "p.svg";
    std::ofstream(in) << run.svg;
    const std::string render = "rsvg-convert -o '" + (dir.path() / "p.png").string() + "' '" +
                               in.string() + "' 2> '" + (dir.path() / "err").string() + "'";
    EXPECT_EQ(std::system(render.c_str()), 0) << "the picture does not render";
    EXPECT_EQ(readWholeFile(dir.path() / "err"), "") << "the renderer complains";

    const std::vector<std::string> charts = chartsOf(run.svg);
    ASSERT_EQ(charts.size(), c.charts);
    for (const std::string& chart : charts) {
      const std::vector<Element> texts = elementsOf(chart, "text");
      const auto classed = [&texts](const std::string& name) {
        return std::count_if(texts.begin(), texts.end(),
                             [&name](const Element& t) { return t["class"] == name; });
      };
      if (!c.roomy) continue;
      EXPECT_EQ(classed("title"), 1);
      EXPECT_EQ(classed("axis-title"), 2);
      EXPECT_GE(classed("y-tick"), 2);
      EXPECT_GE(classed("x-tick"), 1);
      EXPECT_EQ(static_cast<std::size_t>(classed("count")), occurrences(chart, "<rect class=\""));
    }

    const std::vector<Element> texts = elementsOf(run.svg, "text");
    const std::vector<PlotBox> boxes = inkBoxes(run.svg, texts);
    ASSERT_EQ(boxes.size(), texts.size());
    for (const std::string& collision : collisions(run.svg, texts, boxes))
      ADD_FAILURE() << collision;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const PlotBox estimate = labelBox(labelOf(texts[i]));
      const PlotBox& ink = boxes[i];
      const double slack = 0.5;  // the measuring grid, a third of a pixel
      EXPECT_TRUE(ink.left >= estimate.left - slack && ink.right <= estimate.right + slack &&
                  ink.top >= estimate.top - slack && ink.bottom <= estimate.bottom + slack)
          << describe(texts[i]) << ": ink " << ink.left << " " << ink.top << " " << ink.right << " "
          << ink.bottom << " outside the estimate " << estimate.left << " " << estimate.top << " "
          << estimate.right << " " << estimate.bottom;
    }
  }
}

// A tick mark's value and place: its y on the count axis, its x on the
// other.
struct Mark {
  std::string value;
  double at = 0;
};

std::vector<Mark> marksOf(const std::string& chart, const std::string& cls, const char* place) {
  std::vector<Mark> marks;
  for (const Element& line : elementsOf(chart, "line"))
    if (line["class"] == cls) marks.push_back({line["data-value"], line.number(place)});
  return marks;
}

// Whether the step is 1, 2 or 5 times a power of ten.
bool isRound(double step) {
  if (!(step > 0)) return false;
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  return std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 ||
         std::abs(mantissa - 5) < 1e-6;
}

double fractionValue(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return std::stod(text);
  return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// The count axis: linear ticks at the multiples of a round step from 0 to
// the first at or above the largest count, equally spaced, written as
// they are; logarithmic ones at 10^0 ... 10^d, 10^d the first power at or
// above the largest count, one decade apart, each written as 10 with its
// exponent raised in a smaller tspan. The place axis: ticks at multiples
// of a round step, equally spaced, written with the same number of
// decimals. Every bar stands on the count axis's first tick (0 or 10^0),
// reaches its count on the axis's scale (at least 2 px, which a count of
// 1 on the logarithmic axis has), and is centred on its length or cross
// number on the place axis's scale.
TEST(LengthPlotAxes, TicksAreRoundAndBarsStandOnTheAxis) {
  const struct {
    std::vector<std::string> arguments;
    bool logarithmic;
    std::vector<std::string> countTicks;  // of the first chart; empty: not checked
  } cases[] = {
      {{"/G[2 4]", "/C"}, false, {"0", "5", "10", "15", "20"}},
      {{"/G[4]", "/C"}, false, {}},
      {{"/G[40]", "/C"}, true, {"1", "10", "100", "1000", "10000", "100000", "1000000"}},
      {{"/G[2 2 2 2 2 2]", "/C"}, true, {}},
      {{"/G[40]", "/BL38"}, false, {"0", "10", "20", "30", "40"}},
  };
  for (const auto& c : cases) {
    const PlotRun run = plotOf(c.arguments);
    SCOPED_TRACE(::testing::PrintToString(run.arguments));
    const std::vector<std::string> charts = chartsOf(run.svg);
    ASSERT_FALSE(charts.empty());
    EXPECT_EQ(run.svg.find("(log scale)") != std::string::npos, c.logarithmic);
    for (std::size_t n = 0; n < charts.size(); ++n) {
      const std::string& chart = charts[n];
      SCOPED_TRACE("chart " + std::to_string(n + 1));
      std::vector<Element> bars = elementsOf(chart, "rect");
      ASSERT_FALSE(bars.empty());
      long long most = 0;
      for (const Element& bar : bars) most = std::max(most, std::stoll(bar["data-count"]));

      // The count axis.
      const std::vector<Mark> ys = marksOf(chart, "y-tick-mark", "y1");
      ASSERT_GE(ys.size(), 2u);
      if (n == 0 && !c.countTicks.empty()) {
        std::vector<std::string> values;
        for (const Mark& m : ys) values.push_back(m.value);
        EXPECT_EQ(values, c.countTicks);
      }
      const double spacing = ys[0].at - ys[1].at;
      EXPECT_GT(spacing, 0);
      for (std::size_t i = 1; i < ys.size(); ++i)
        EXPECT_NEAR(ys[i - 1].at - ys[i].at, spacing, 0.02) << "evenly spaced";
      std::vector<double> values;
      for (const Mark& m : ys) values.push_back(std::stod(m.value));
      const double top = values.back();
      if (c.logarithmic) {
        for (std::size_t i = 0; i < values.size(); ++i)
          EXPECT_EQ(values[i], std::pow(10.0, static_cast<double>(i)));
        EXPECT_LT(top / 10, static_cast<double>(most));
      } else {
        const double step = values[1] - values[0];
        EXPECT_EQ(values[0], 0);
        EXPECT_TRUE(isRound(step)) << step;
        for (std::size_t i = 1; i < values.size(); ++i) EXPECT_EQ(values[i] - values[i - 1], step);
        EXPECT_LT(top - step, static_cast<double>(most));
      }
      EXPECT_GE(top, static_cast<double>(most));
      for (const Element& label : elementsOf(chart, "text")) {
        if (label["class"] != "y-tick") continue;
        const std::string& value = label["data-value"];
        const auto mark = std::find_if(ys.begin(), ys.end(),
                                       [&value](const Mark& m) { return m.value == value; });
        ASSERT_NE(mark, ys.end()) << value;
        EXPECT_NEAR(label.number("y") - 0.38 * label.number("font-size"), mark->at, 1) << value;
        if (c.logarithmic) {
          EXPECT_EQ(label.text, "10");
          EXPECT_EQ(label.superscript, std::to_string(value.size() - 1));
          EXPECT_LT(std::stod(label.tspan.at("dy")), 0) << "raised";
          EXPECT_LT(std::stod(label.tspan.at("font-size")), label.number("font-size"));
        } else {
          EXPECT_EQ(label.text, value);
          EXPECT_EQ(label.superscript, "");
        }
      }

      // The place axis.
      const std::vector<Mark> xs = marksOf(chart, "x-tick-mark", "x1");
      ASSERT_GE(xs.size(), 2u);
      const double first = std::stod(xs.front().value), last = std::stod(xs.back().value);
      const double step = (last - first) / static_cast<double>(xs.size() - 1);
      EXPECT_TRUE(isRound(step)) << step;
      EXPECT_NEAR(std::remainder(first, step), 0, 1e-9);
      const auto decimals = [](const std::string& value) {
        const std::size_t point = value.find('.');
        return point == std::string::npos ? 0 : value.size() - point - 1;
      };
      for (std::size_t i = 0; i < xs.size(); ++i) {
        EXPECT_NEAR(std::stod(xs[i].value), first + step * static_cast<double>(i), 1e-9);
        EXPECT_NEAR(xs[i].at,
                    xs.front().at + (xs.back().at - xs.front().at) * static_cast<double>(i) /
                                        static_cast<double>(xs.size() - 1),
                    0.02);
        EXPECT_EQ(decimals(xs[i].value), decimals(xs.front().value)) << "the same decimals";
      }
      for (const Element& label : elementsOf(chart, "text"))
        if (label["class"] == "x-tick") {
          EXPECT_EQ(label.text, label["data-value"]);
        }

      // The bars.
      const double axis = ys.front().at;
      const double perValue = (xs.back().at - xs.front().at) / (last - first);
      for (const Element& bar : bars) {
        const double count = std::stod(bar["data-count"]);
        const double y = bar.number("y"), h = bar.number("height");
        EXPECT_NEAR(y + h, axis, 0.02) << "stands on the axis";
        const double share = c.logarithmic ? std::log10(count) / std::log10(top) : count / top;
        EXPECT_NEAR(h, std::max(2.0, share * (ys.front().at - ys.back().at)), 0.03)
            << bar["data-count"];
        const std::string place = n == 0 ? bar["data-length"] : bar["data-cross-number"];
        EXPECT_NEAR(bar.number("x") + bar.number("width") / 2,
                    xs.front().at + (fractionValue(place) - first) * perValue, 0.03)
            << place;
      }
    }
  }
}

// Over Z_40 no atom has the cross number 33/20, between 8/5 and 17/10:
// the axis keeps its place, so the two bars stand twice as far apart as
// their neighbours, with a bar's width of empty axis between them.
TEST(LengthPlotAxes, AMissingCrossNumberIsAGap) {
  const PlotRun run = plotOf({"/G[40]", "/C"});
  const std::vector<std::string> charts = chartsOf(run.svg);
  ASSERT_EQ(charts.size(), 2u);
  std::map<std::string, Element> bars;
  for (const Element& bar : elementsOf(charts[1], "rect")) bars[bar["data-cross-number"]] = bar;
  EXPECT_EQ(bars.count("33/20"), 0u);
  ASSERT_EQ(bars.count("31/20"), 1u);
  ASSERT_EQ(bars.count("8/5"), 1u);
  ASSERT_EQ(bars.count("17/10"), 1u);
  const auto centre = [&bars](const std::string& k) {
    return bars[k].number("x") + bars[k].number("width") / 2;
  };
  const double slot = centre("8/5") - centre("31/20");
  EXPECT_NEAR(centre("17/10") - centre("8/5"), 2 * slot, 0.03);
  EXPECT_GT(bars["17/10"].number("x") - (bars["8/5"].number("x") + bars["8/5"].number("width")),
            bars["8/5"].number("width"));
  // Where the atoms keep to every twentieth, the bars are a twentieth
  // apart: neighbours one slot apart, no gap of the lattice's own.
  EXPECT_NEAR(centre("3/2") - centre("29/20"), slot, 0.03);
}

std::string sizeOf(const std::string& svg) {
  const Element root = elementsOf(svg, "svg").at(0);
  return root["width"] + "x" + root["height"] + " " + root["viewBox"];
}

// --plot-size=WIDTHxHEIGHT (or apart) sets the picture's size, which the
// charts share; the default is 840 wide and 360 high a chart. The run's
// other output is the same with it as without. A size that is no
// WIDTHxHEIGHT of whole pixels from 200 to 20000, or one without --plot, is
// refused before the run, as other long options' values are.
TEST(LengthPlotSize, PlotSizeSetsTheSizeAndBadOnesAreRefused) {
  const Outcome plain = runToEnd(VANDRIC_BINARY, {"/G[6]", "/C", "/OFX"});
  ASSERT_EQ(plain.exitCode, 0);
  const struct {
    std::vector<std::string> arguments;
    std::string size;
  } cases[] = {
      {{"/G[6]", "/OFX", "--plot=p.svg"}, "840x360 0 0 840 360"},
      {{"/G[6]", "/C", "/OFX", "--plot=p.svg"}, "840x720 0 0 840 720"},
      {{"/G[6]", "/C", "/OFX", "--plot=p.svg", "--plot-size=640x480"}, "640x480 0 0 640 480"},
      {{"/G[6]", "/C", "/OFX", "--plot-size", "640x480", "--plot", "p.svg"}, "640x480 0 0 640 480"},
      {{"/G[6]", "/C", "/OFX", "--plot=p.svg", "--plot-size=200x20000"}, "200x20000 0 0 200 20000"},
      {{"/G[6]", "/C", "/OFX", "--plot=p.svg", "--plot-size=7x7", "--plot-size=20000x200"},
       "20000x200 0 0 20000 200"},
  };
  std::map<std::string, std::string> pictures;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Outcome run = runToEnd(VANDRIC_BINARY, c.arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(sizeOf(run.files.at("p.svg")), c.size);
    if (pictures.count(c.size) != 0) {
      EXPECT_EQ(run.files.at("p.svg"), pictures[c.size]) << "the same picture either way";
    }
    pictures[c.size] = run.files.at("p.svg");
    if (std::find(c.arguments.begin(), c.arguments.end(), "/C") != c.arguments.end()) {
      EXPECT_EQ(run.out, plain.out);
      EXPECT_EQ(run.files.at("6{Stats}.txt"), plain.files.at("6{Stats}.txt"));
    }
  }

  const std::string rule =
      ": the size must be WIDTHxHEIGHT in pixels, each a whole number from 200 to 20000.\n";
  for (const std::string size :
       {"0x300", "400", "400x", "x300", "400x300x2", "-400x300", "400X300", "199x300", "400x20001",
        "99999999999x300", " 400x300", "4e2x300", "400x300 ", "400.5x300"}) {
    SCOPED_TRACE(size);
    const Outcome refused =
        runToEnd(VANDRIC_BINARY, {"/G[6]", "/OFX", "--plot=p.svg", "--plot-size", size});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "--plot-size=" + size + rule);
    EXPECT_TRUE(refused.files.empty());
  }
  const Outcome alone = runToEnd(VANDRIC_BINARY, {"/G[6]", "/OFX", "--plot-size=400x300"});
  EXPECT_EQ(alone.exitCode, 2);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err, "--plot-size needs --plot=FILE.\n");
}

TEST(LengthPlot, RendersWithOneBarPerLengthAndCrossNumber) {
  const struct {
    std::vector<std::string> arguments;
    std::size_t lengths;
    std::size_t crossNumbers;
    bool logarithmic;
  } cases[] = {
      {{"/G[6]", "/OFX", "/C", "--plot=p.svg"}, 5, 4, false},
      {{"/G[40]", "/OFX", "--plot=p.svg"}, 39, 0, true},
      {{"/G[2 4]", "/OFX", "/BL3", "--plot=p.svg"}, 3, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // The run object is kept, unlike with runToEnd, because the renderer needs the picture as a
    // file in the work directory.
    BinaryRun run(VANDRIC_BINARY, c.arguments);
    run.wait();
    ASSERT_EQ(run.exitCode(), 0) << run.err();
    const std::string svg = run.file("p.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    // The opening quote belongs to the pattern, so "cross-bar" elements are not counted as length
    // bars.
    EXPECT_EQ(occurrences(svg, "class=\"bar\""), c.lengths);
    EXPECT_EQ(occurrences(svg, "class=\"cross-bar\""), c.crossNumbers);
    EXPECT_EQ(svg.find("(log scale)") != std::string::npos, c.logarithmic);
    EXPECT_NE(svg.find("Atoms over "), std::string::npos);
    if (haveRenderer()) {
      // Both paths are put in single quotes for the shell, so blanks in them do no harm.
      const std::string in = (run.workDir() / "p.svg").string();
      const std::string out = (run.workDir() / "p.png").string();
      EXPECT_EQ(std::system(("rsvg-convert -o '" + out + "' '" + in + "'").c_str()), 0)
          << "the picture does not render";
    }
  }
  // Skipping comes after the loop, so the checks on the SVG text have run for each case even where
  // no renderer is installed.
  if (!haveRenderer())
    GTEST_SKIP() << "rsvg-convert is not installed; the picture was not rendered";
}

// The sequence file names a directory the test does not create; the failed run must not leave a
// picture behind.
TEST(LengthPlot, AFailedRunLeavesNoPicture) {
  const Outcome run = runToEnd(VANDRIC_BINARY, {"/G[5]", "/OFS[nodir/s.txt]", "--plot=p.svg"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.files.count("p.svg"), 0u);
}

}  // namespace
}  // namespace vandric::e2e
