// The --json file, read back with the library that wrote it, against the
// text report of the same run.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

#if VANDRIC_HAS_JSON
#include <nlohmann/json.hpp>
#endif

namespace vandric::e2e {
namespace {

#if VANDRIC_HAS_JSON

using Json = nlohmann::json;

// The counts of a text report: every line "<text>\t<count> element(s)" or
// "... total sequences" keyed by its text.
struct ReportCounts {
  // Stays 0 when the report has no total line, so a missing total shows up as a mismatch with the
  // JSON count.
  std::int64_t atoms = 0;
  std::map<std::string, std::int64_t> lengths, orders, multiplicities, combined, cross;
  // The number in front of " minimal zero sequences ignored", kept as the characters the report
  // prints, because the test compares the printed form and not a value.
  std::string ignored;
};

// Reads the report in one pass. Each statistics heading points `section` at the map that receives
// the count lines after it, until the next heading moves it on. Count lines before the first
// heading are skipped, as `section` is still null there.
ReportCounts readReport(const std::string& report) {
  ReportCounts r;
  std::istringstream in(report);
  std::map<std::string, std::int64_t>* section = nullptr;
  for (std::string line; std::getline(in, line);) {
    // The line has to begin with its number: std::stoll stops at the first character that is not a
    // digit and throws if there is no number at all.
    if (line.find("total sequences found") != std::string::npos) r.atoms = std::stoll(line);
    // From "Length 12: 34", the 7 characters of "Length " are dropped, the key is "12" up to the
    // colon, and the count 34 starts two characters after the colon.
    if (line.rfind("Length ", 0) == 0)
      r.lengths[line.substr(7, line.find(':') - 7)] = std::stoll(line.substr(line.find(':') + 2));
    if (line.find("Order Class Statistics") != std::string::npos) section = &r.orders;
    if (line.find("Multiplicity Class Statistics") != std::string::npos)
      section = &r.multiplicities;
    if (line.find("Combined Order/Multiplicity") != std::string::npos) section = &r.combined;
    if (line.find("Cross Number Statistics") != std::string::npos) section = &r.cross;
    if (line.find(" minimal zero sequences ignored") != std::string::npos)
      r.ignored = line.substr(0, line.find(' '));
    // The last tab is taken because the key of a combined line contains a tab itself:
    // "abc^2\t(2:1, 4:2)\t- 5 element(s)" gives the key "abc^2\t(2:1, 4:2)", which the test builds
    // from the two JSON names.
    const std::size_t tab = line.rfind('\t');
    if (section != nullptr && tab != std::string::npos &&
        line.find(" element") != std::string::npos) {
      // Combined lines end in "\t- <count> element(s)".
      std::string count = line.substr(tab + 1);
      // The dash must go first: std::stoll finds no number in "- 5" and would throw.
      if (count.rfind("- ", 0) == 0) count = count.substr(2);
      (*section)[line.substr(0, tab)] = std::stoll(count);
    }
  }
  return r;
}

TEST(JsonReport, EveryCountEqualsTheTextReport) {
  const std::vector<std::vector<std::string>> runs = {
      {"/G[6]", "/OFX", "/O", "/M", "/C"},   {"/G[2 4]", "/OFX", "/M", "/BL3"},
      {"/G[40]", "/OFX", "/O", "/T3"},       {"/G[3 3 3]", "/OFX", "/C", "/BU5"},
      {"/G[12]", "/O", "/M", "/FO6", "/F1"},
  };
  for (const auto& arguments : runs) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    std::vector<std::string> withJson = arguments;
    withJson.push_back("--json=run.json");
    const Outcome run = runToEnd(VANDRIC_BINARY, withJson);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.files.count("run.json"), 1u);
    const Json doc = Json::parse(run.files.at("run.json"));
    std::string statsName;
    // The report's name is known only by its "{Stats}" part, so the files are searched for it.
    for (const auto& [name, content] : run.files)
      if (name.find("{Stats}") != std::string::npos) statsName = name;
    const ReportCounts text = readReport(run.files.at(statsName));
    EXPECT_EQ(doc["atoms"].get<std::int64_t>(), text.atoms);
    std::map<std::string, std::int64_t> lengths;
    // items() gives the lengths as text keys, as readReport does, so both maps sort alike and can
    // be compared whole.
    for (const auto& [length, count] : doc["atomsByLength"].items()) lengths[length] = count;
    EXPECT_EQ(lengths, text.lengths);
    std::map<std::string, std::int64_t> orders, multiplicities, combined, cross;
    // The section is looked up only if present, since operator[] on a const Json requires the key
    // to exist. An absent section leaves its map empty, and the comparison then demands that the
    // text report has no such counts either.
    if (doc.contains("orderClasses"))
      for (const auto& c : doc["orderClasses"]) orders[c["class"]] = c["atoms"];
    if (doc.contains("multiplicityClasses"))
      for (const auto& c : doc["multiplicityClasses"]) multiplicities[c["class"]] = c["atoms"];
    if (doc.contains("combinedClasses"))
      for (const auto& c : doc["combinedClasses"])
        combined[c["multiplicityClass"].get<std::string>() + "\t" +
                 c["orderClass"].get<std::string>()] = c["atoms"];
    if (doc.contains("crossNumbers"))
      for (const auto& c : doc["crossNumbers"]["distribution"])
        cross[c["crossNumber"]] = c["atoms"];
    EXPECT_EQ(orders, text.orders);
    EXPECT_EQ(multiplicities, text.multiplicities);
    EXPECT_EQ(combined, text.combined);
    EXPECT_EQ(cross, text.cross);
    // A double goes out with six significant digits by default, so 1234567 becomes "1.23457e+06";
    // the report must show the number in that same form.
    std::ostringstream ignored;
    ignored << doc["sequencesIgnored"].get<double>();
    EXPECT_EQ(ignored.str(), text.ignored);
    EXPECT_EQ(doc["group"]["order"].get<int>() > 0, true);
    EXPECT_EQ(doc["version"], VANDRIC_VERSION);
    EXPECT_GE(doc["threads"].get<int>(), 1);
  }
}

TEST(JsonReport, NamesWithBlanksQuotesAndNonAsciiRoundTrip) {
  // The bytes c3 a9 are one accented letter in UTF-8. A hex escape swallows every hex digit after
  // it, so the next letter must not be one of a to f; here "s" and below "q" end it.
  const std::string json = "r\xc3\xa9sultat \"un\".json";
  const std::string sequences = "s\xc3\xa9q \"a\" b.txt";
  const Outcome run =
      runToEnd(VANDRIC_BINARY, {"/G[5]", "/OF[" + sequences + "]", "--json=" + json});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.files.count(json), 1u);
  const Json doc = Json::parse(run.files.at(json));
  EXPECT_EQ(doc["settings"]["sequenceFile"], sequences);
  EXPECT_EQ(doc["settings"]["arguments"].back(), "--json=" + json);
  EXPECT_EQ(doc["atoms"], 14);
}

// A run that fails leaves no JSON file at all, nor its temporary.
TEST(JsonReport, AFailedRunLeavesNoJsonFile) {
  const Outcome refused = runToEnd(VANDRIC_BINARY, {"/G[5]", "/OFS[nodir/s.txt]", "--json=r.json"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.files.count("r.json"), 0u);
  // Searching within the names also catches a leftover file whose name merely contains "r.json".
  for (const auto& [name, content] : refused.files)
    EXPECT_EQ(name.find("r.json"), std::string::npos);
}

#else

// Without the JSON library the option must end the run with an error, not be silently ignored.
TEST(JsonReport, ThisBuildRefusesJson) {
  const Outcome run = runToEnd(VANDRIC_BINARY, {"/G[5]", "/OFX", "--json=r.json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.files.count("r.json"), 0u);
}

#endif

}  // namespace
}  // namespace vandric::e2e
