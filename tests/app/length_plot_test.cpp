// The --plot picture: rendered by a real SVG renderer, one bar per length
// (and per cross number with /C).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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
