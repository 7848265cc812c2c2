// The invariants a run names, D(G), D*(G), K(G) and k(G), in the JSON
// document and in the section --invariants adds after the report: exact
// where the search covered every atom, null or "at least" where a
// restriction may have removed one.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_binary.h"

#if VANDRIC_HAS_JSON
#include <nlohmann/json.hpp>
#endif

namespace vandric::e2e {
namespace {

using Arguments = std::vector<std::string>;

Arguments with(Arguments arguments, const Arguments& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

std::string statisticsFile(const Outcome& run) {
  for (const auto& [name, content] : run.files)
    if (name.find("{Stats}") != std::string::npos) return content;
  return "";
}

// The section as the report ends with it, from its empty line on.
std::string sectionOf(const std::string& report) {
  const std::size_t at = report.find("\n----------Invariants----------\n");
  return at == std::string::npos ? "" : report.substr(at);
}

// --invariants adds its section after the report, on the console and in the
// statistics file, and changes nothing else.
TEST(Invariants, TheSectionFollowsTheReportAndChangesNothingElse) {
  const struct {
    Arguments arguments;
    std::string section;
  } cases[] = {
      {{"/G[6]", "/C"},
       "\n----------Invariants----------\n"
       "Davenport constant D(G): 6\t(D*(G) = 6)\n"
       "Cross number K(G): 4/3\t(K*(G) = 4/3)\n"
       "Little cross number k(G): 7/6\n"
       "The search covered every atom: these are exact.\n"},
      // Under /BU4 the longest atom found has four terms: D*(G) is the
      // better bound, as K*(G) and K*(G) - 1/exp(G) are for the cross numbers.
      {{"/G[6]", "/C", "/BU4"},
       "\n----------Invariants----------\n"
       "Davenport constant D(G): at least 6\t(D*(G) = 6)\n"
       "Cross number K(G): at least 4/3\t(K*(G) = 4/3)\n"
       "Little cross number k(G): at least 7/6\n"
       "The restrictions may have left atoms out: these are lower bounds.\n"},
      // The atom "0", never listed, is Z_1's only one.
      {{"/G[1]", "/C"},
       "\n----------Invariants----------\n"
       "Davenport constant D(G): 1\t(D*(G) = 1)\n"
       "Cross number K(G): 1\t(K*(G) = 1)\n"
       "Little cross number k(G): 0\n"
       "The search covered every atom: these are exact.\n"},
      // Without /C, the Davenport constant alone; /FE withholds the atom 1^6.
      {{"/G[6]", "/FE[1]"},
       "\n----------Invariants----------\n"
       "Davenport constant D(G): at least 6\t(D*(G) = 6)\n"
       "The restrictions may have left atoms out: these are lower bounds.\n"},
      {{"/G[2 2 6]", "/BU9"},
       "\n----------Invariants----------\n"
       "Davenport constant D(G): 8\t(D*(G) = 8)\n"
       "The search covered every atom: these are exact.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Outcome plain = runToEnd(VANDRIC_BINARY, with(c.arguments, {"/OFX"}));
    const Outcome asked = runToEnd(VANDRIC_BINARY, with(c.arguments, {"/OFX", "--invariants"}));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(asked.exitCode, 0) << asked.err;
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(asked.out, plain.out + c.section);
    EXPECT_EQ(statisticsFile(asked), statisticsFile(plain) + c.section);
    EXPECT_EQ(sectionOf(plain.out), "");
  }
}

#if VANDRIC_HAS_JSON

using Json = nlohmann::json;

// The JSON document's invariants for a table of groups and restrictions,
// each restriction at the edge of removing an atom and past it; the run's
// --invariants section says the same. Each row is a test of its own, so that
// the rows run side by side: the two over Z_2^4+Z_6 take minutes under the
// sanitizers.
struct DavenportCase {
  Arguments arguments;
  bool exhaustive;
  std::optional<int> davenport;  // none: null
  int star;
  std::optional<int> longest;  // none: no atom found
};

void PrintTo(const DavenportCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.arguments);
}

const DavenportCase davenportCases[] = {
    // D(G) = 11 > D*(G) = 10, the smallest such group of the census.
    {{"/G[2 2 2 2 6]"}, true, 11, 10, 11},
    {{"/G[2 2 2 2 6]", "/BU10"}, false, {}, 10, 10},
    {{"/G[2 2 2 2 2]"}, true, 6, 6, 6},
    {{"/G[1]"}, true, 1, 1, {}},
    {{"/G[1]", "/BL5", "/RE[0]"}, true, 1, 1, {}},
    // Withheld elements: a non-zero one removes its power, zero nothing.
    {{"/G[6]", "/FE[1]"}, false, {}, 6, 6},
    {{"/G[6]", "/FO3"}, false, {}, 6, 6},
    {{"/G[6]", "/FE[0]", "/FO1", "/OS[5]"}, true, 6, 6, 6},
    // Atoms of length 1 are "0" alone, which the search never lists.
    {{"/G[6]", "/BL2"}, true, 6, 6, 6},
    {{"/G[6]", "/BL3"}, false, {}, 6, 6},
    // Z_2's one atom holds its one non-zero element.
    {{"/G[2]", "/RE[1]"}, true, 2, 2, 2},
    {{"/G[3]", "/RE[1]"}, false, {}, 3, 3},
    {{"/G[5]", "/RE[0]"}, false, {}, 5, {}},
    // An element of order 5 comes at most 4 times before the closing term.
    {{"/G[5]", "/OB[5,4]"}, true, 5, 5, 5},
    {{"/G[5]", "/OB[5,0]"}, true, 5, 5, 5},
    {{"/G[5]", "/OB[7,1]"}, true, 5, 5, 5},
    {{"/G[5]", "/OB[5,3]"}, false, {}, 5, 4},
    // The longest atom of Z_2^2+Z_6 has 8 terms; the bound the search
    // takes is 16. No atom reaches /BU9, so none is longer.
    {{"/G[2 2 6]", "/BU9"}, true, 8, 8, 8},
    {{"/G[2 2 6]", "/BU8"}, false, {}, 8, 8},
    {{"/G[2 2 6]", "/BU1"}, false, {}, 8, {}},
    {{"/G[6]", "/BU6"}, true, 6, 6, 6},
};

class JsonInvariants : public ::testing::TestWithParam<DavenportCase> {};

TEST_P(JsonInvariants, TheDavenportConstantIsNamedWhereTheSearchCoveredEveryAtom) {
  const DavenportCase& c = GetParam();
  const Outcome run =
      runToEnd(VANDRIC_BINARY, with(c.arguments, {"/OFX", "--invariants", "--json=r.json"}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json doc = Json::parse(run.files.at("r.json"));
  EXPECT_EQ(doc["exhaustive"], c.exhaustive);
  if (c.davenport)
    EXPECT_EQ(doc["davenportConstant"], *c.davenport);
  else
    EXPECT_TRUE(doc["davenportConstant"].is_null()) << doc["davenportConstant"];
  EXPECT_EQ(doc["davenportStar"], c.star);
  EXPECT_EQ(doc["davenportLowerBound"], c.star);
  if (c.longest)
    EXPECT_EQ(doc["longestAtomFound"], *c.longest);
  else
    EXPECT_TRUE(doc["longestAtomFound"].is_null());
  const std::string expected =
      c.davenport ? std::to_string(*c.davenport)
                  : "at least " + std::to_string(std::max(c.longest.value_or(1), c.star));
  EXPECT_NE(sectionOf(run.out).find("Davenport constant D(G): " + expected +
                                    "\t(D*(G) = " + std::to_string(c.star) + ")\n"),
            std::string::npos)
      << run.out;
}

INSTANTIATE_TEST_SUITE_P(Groups, JsonInvariants, ::testing::ValuesIn(davenportCases));

// K(G) and k(G) are named where the search covered every atom, the largest
// cross number found and K*(G) always.
TEST(Invariants, TheJsonNamesTheCrossNumbersWhereTheSearchCoveredEveryAtom) {
  const struct {
    Arguments arguments;
    std::optional<std::string> group;   // K(G); none: null
    std::optional<std::string> little;  // k(G); none: null
    std::string largest;
  } cases[] = {
      {{"/G[6]"}, "4/3", "7/6", "4/3"},
      {{"/G[6]", "/BU4"}, {}, {}, "4/3"},
      {{"/G[2 2 2 2 2]"}, "3", "5/2", "3"},
      {{"/G[1]"}, "1", "0", ""},
      // Over Z_6 and Z_2^5 no atom longer than 6: the report leaves k(G)
      // out below |G|, the JSON document, which knows better, does not.
      {{"/G[2 2 2 2 2]", "/BU7"}, "3", "5/2", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Outcome run =
        runToEnd(VANDRIC_BINARY, with(c.arguments, {"/OFX", "/C", "--json=r.json"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json cross = Json::parse(run.files.at("r.json"))["crossNumbers"];
    const auto expectText = [](const Json& value, const std::optional<std::string>& text) {
      if (text)
        EXPECT_EQ(value, *text);
      else
        EXPECT_TRUE(value.is_null()) << value;
    };
    expectText(cross["groupCrossNumber"], c.group);
    expectText(cross["littleCrossNumber"], c.little);
    expectText(cross["largest"],
               c.largest.empty() ? std::nullopt : std::optional<std::string>(c.largest));
  }
}

// Counts are JSON integers, exact where a double would round: the report's
// floating-point notation is its own.
TEST(Invariants, CountsAreExactIntegers) {
  const Outcome run =
      runToEnd(VANDRIC_BINARY, {"/G[2 4]", "/BL4", "/OFX", "/O", "/C", "--json=r.json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json doc = Json::parse(run.files.at("r.json"));
  for (const char* key : {"atoms", "sequencesIgnored", "branchesPruned", "davenportStar"})
    EXPECT_TRUE(doc[key].is_number_unsigned()) << key << ": " << doc[key];
  EXPECT_GT(doc["sequencesIgnored"].get<std::uint64_t>(), 0u);
  EXPECT_NE(statisticsFile(run).find(doc["sequencesIgnored"].dump() +
                                     " minimal zero sequences ignored\n"),
            std::string::npos);
  for (const auto& [length, count] : doc["atomsByLength"].items())
    EXPECT_TRUE(count.is_number_unsigned()) << length;
  for (const auto& c : doc["orderClasses"]) EXPECT_TRUE(c["atoms"].is_number_unsigned());
  for (const auto& c : doc["crossNumbers"]["distribution"])
    EXPECT_TRUE(c["atoms"].is_number_unsigned());
  // The text of the document holds no count with a decimal point.
  const std::string text = run.files.at("r.json");
  EXPECT_EQ(text.find("\"sequencesIgnored\": " + doc["sequencesIgnored"].dump() + ",\n"),
            text.find("\"sequencesIgnored\": "));
  EXPECT_EQ(text.find(".0,"), std::string::npos) << text;
}

#endif

}  // namespace
}  // namespace vandric::e2e
