// The plot's label placer: a label is placed only inside its chart and a
// pixel clear of every label placed before it, and an upright label's box
// is its horizontal one turned about the anchor.
#include "app/plot_labels.h"

#include <gtest/gtest.h>

#include <string>

namespace vandric {
namespace {

TEST(PlotLabels, ALabelThatWouldTouchAnotherOrLeaveTheChartIsLeftOut) {
  LabelPlacer placer({0, 0, 200, 100});
  const PlotLabel first{.text = "415508", .x = 100, .y = 50, .fontSize = 9, .cssClass = "count"};
  EXPECT_TRUE(placer.place(first));
  PlotLabel neighbour = first;
  neighbour.text = "372292";
  const double width = labelWidth("415508", 9);
  neighbour.x = 100 + width;  // the boxes touch
  EXPECT_FALSE(placer.place(neighbour));
  neighbour.x = 100 + width + 1.5;  // more than a pixel apart
  EXPECT_TRUE(placer.place(neighbour));
  PlotLabel outside = first;
  outside.x = 195;
  outside.y = 90;
  EXPECT_FALSE(placer.place(outside));
  PlotLabel empty = first;
  empty.text = "";
  empty.y = 90;
  EXPECT_FALSE(placer.place(empty));
  EXPECT_EQ(placer.svg(),
            "<text class=\"count\" x=\"100\" y=\"50\" font-size=\"9\" "
            "text-anchor=\"middle\">415508</text>\n"
            "<text class=\"count\" x=\"" +
                svgNumber(100 + width + 1.5) +
                "\" y=\"50\" font-size=\"9\" text-anchor=\"middle\">372292</text>\n");
}

TEST(PlotLabels, BoxesFollowTheAnchorTheTurnAndTheSuperscript) {
  const PlotLabel flat{
      .text = "100", .x = 50, .y = 40, .fontSize = 10, .anchor = LabelAnchor::Start};
  const PlotBox a = labelBox(flat);
  EXPECT_DOUBLE_EQ(a.left, 50);
  EXPECT_DOUBLE_EQ(a.right, 50 + labelWidth("100", 10));
  EXPECT_DOUBLE_EQ(a.top, 40 - labelAscent("100", 10));
  EXPECT_DOUBLE_EQ(a.bottom, 40 + labelDescent("100", 10));
  PlotLabel upright = flat;
  upright.upright = true;
  const PlotBox b = labelBox(upright);
  EXPECT_DOUBLE_EQ(b.left, 50 - labelAscent("100", 10));
  EXPECT_DOUBLE_EQ(b.right, 50 + labelDescent("100", 10));
  EXPECT_DOUBLE_EQ(b.bottom, 40);
  EXPECT_DOUBLE_EQ(b.top, 40 - labelWidth("100", 10));
  PlotLabel power = flat;
  power.text = "10";
  power.superscript = "3";
  power.anchor = LabelAnchor::End;
  const PlotBox c = labelBox(power);
  EXPECT_DOUBLE_EQ(c.right, 50);
  EXPECT_DOUBLE_EQ(c.left, 50 - labelWidth("10", 10) - labelWidth("3", 10 * superscriptScale));
  EXPECT_LT(c.top, 40 - labelAscent("10", 10)) << "the raised exponent reaches higher";
  // Wide letters count for more than digits, narrow ones for less.
  EXPECT_GT(labelWidth("mm", 10), labelWidth("00", 10));
  EXPECT_LT(labelWidth("il", 10), labelWidth("00", 10));
}

TEST(PlotLabels, SvgNumbersHaveAtMostTwoDecimals) {
  EXPECT_EQ(svgNumber(840), "840");
  EXPECT_EQ(svgNumber(12.5), "12.5");
  EXPECT_EQ(svgNumber(1.0 / 3), "0.33");
  EXPECT_EQ(svgNumber(-0.001), "0");
  EXPECT_EQ(svgNumber(-4.5), "-4.5");
}

}  // namespace
}  // namespace vandric
