// The library through its public header alone, against the console program
// (the real binary) run with the same options: the counts against its JSON
// document and every number of its report, the atoms against its sequence
// file.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vandric/vandric.h>

#include "support/library_runs.h"
#include "support/run_binary.h"

#if VANDRIC_HAS_JSON
#include <nlohmann/json.hpp>
#endif

namespace {

using vandric::AbelianGroup;
using vandric::Request;

// One run: the console program's options and the same request.
struct Case {
  std::string name;
  std::vector<std::int32_t> moduli;
  std::vector<std::string> options;
  Request request;
};

std::vector<Case> cases() {
  return {
      {"Z12", {12}, {}, {}},
      {"Z2xZ4 classes and cross numbers",
       {2, 4},
       {"/O", "/M", "/C"},
       Request{.orderClasses = true, .multiplicityClasses = true, .crossNumbers = true}},
      {"Z3xZ3 cross numbers alone", {3, 3}, {"/C"}, Request{.crossNumbers = true}},
      {"Z2xZ6 by orbits with classes",
       {2, 6},
       {"/O", "/M", "/C", "/T3"},
       Request{
           .orderClasses = true, .multiplicityClasses = true, .crossNumbers = true, .threads = 3}},
      {"Z20 length bounds", {20}, {"/BL3", "/BU6"}, Request{.minLength = 3, .maxLength = 6}},
      {"Z2^3 forbidden and required elements",
       {2, 2, 2},
       {"/FE[1,0,0]", "/RE[0,1,1]", "/O"},
       Request{.forbid = {{1, 0, 0}}, .require = {{0, 1, 1}}, .orderClasses = true}},
      {"Z12 forbidden order and order bound",
       {12},
       {"/FO2", "/OB[3,1]", "/M", "/C"},
       Request{.forbidOrders = {2},
               .orderBounds = {{3, 1}},
               .multiplicityClasses = true,
               .crossNumbers = true}},
      {"Z2xZ2xZ6 whole tree",
       {2, 2, 6},
       {"--plain-search", "/O"},
       Request{.orderClasses = true, .plainSearch = true}},
      // D(Z_2+Z_2+Z_4) = 6: the bound cuts no atom, but lies below |G|.
      {"Z2xZ2xZ4 bound at the longest atom",
       {2, 2, 4},
       {"/BU6", "/O", "/M", "/C"},
       Request{.maxLength = 6,
               .orderClasses = true,
               .multiplicityClasses = true,
               .crossNumbers = true}},
      {"Z6 both length bounds and every table",
       {6},
       {"/BL3", "/BU4", "/O", "/M", "/C"},
       Request{.minLength = 3,
               .maxLength = 4,
               .orderClasses = true,
               .multiplicityClasses = true,
               .crossNumbers = true}},
      {"Z2 its one element required",
       {2},
       {"/RE[1]", "/C"},
       Request{.require = {{1}}, .crossNumbers = true}},
      {"Z16 required element and an order bound that cuts nothing",
       {16},
       {"/RE[4]", "/OB[2,1]", "/M", "/C"},
       Request{.require = {{4}},
               .orderBounds = {{2, 1}},
               .multiplicityClasses = true,
               .crossNumbers = true}},
      {"Z2xZ4 leading element",
       {2, 4},
       {"/OS[1,1]", "/O", "/C"},
       Request{.leading = {{1, 1}}, .orderClasses = true, .crossNumbers = true}},
      {"Z3^3 classes on four threads",
       {3, 3, 3},
       {"/O", "/M", "/T4"},
       Request{.orderClasses = true, .multiplicityClasses = true, .threads = 4}},
      {"Z2^5 cross numbers of the shorter atoms",
       {2, 2, 2, 2, 2},
       {"/BU5", "/C"},
       Request{.maxLength = 5, .crossNumbers = true}},
      {"Z1", {1}, {"/C"}, Request{.crossNumbers = true}},
  };
}

std::vector<std::string> consoleArguments(const Case& c) {
  std::string group;
  for (std::int32_t m : c.moduli) group += (group.empty() ? "" : " ") + std::to_string(m);
  std::vector<std::string> arguments{"/G[" + group + "]"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  return arguments;
}

#if VANDRIC_HAS_JSON

using Json = nlohmann::json;

std::string textOr(const std::optional<vandric::Rational>& r) {
  return r ? r->text() : "null";
}
std::string textOr(const Json& j) {
  return j.is_null() ? "null" : j.get<std::string>();
}

TEST(LibraryCount, EqualsTheConsoleProgramsJson) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = consoleArguments(c);
    arguments.insert(arguments.end(), {"/OFX", "--json=run.json", "--no-progress"});
    const vandric::e2e::Outcome console = vandric::e2e::runToEnd(VANDRIC_BINARY, arguments);
    ASSERT_EQ(console.exitCode, 0) << console.err;
    const Json doc = Json::parse(console.files.at("run.json"));
    const vandric::Counts counts = vandric::count(AbelianGroup(c.moduli), c.request);

    EXPECT_EQ(counts.atoms, doc["atoms"].get<std::int64_t>());
    std::map<std::string, std::int64_t> lengths;
    for (const auto& [length, n] : counts.atomsByLength) lengths[std::to_string(length)] = n;
    EXPECT_EQ(lengths, doc["atomsByLength"].get<decltype(lengths)>());
    EXPECT_EQ(counts.longestAtomFound.value_or(-1),
              doc["longestAtomFound"].is_null() ? -1 : doc["longestAtomFound"].get<int>());
    EXPECT_EQ(counts.davenportLowerBound, doc["davenportLowerBound"].get<std::int64_t>());
    EXPECT_EQ(counts.davenportStar, doc["davenportStar"].get<std::int64_t>());
    EXPECT_EQ(counts.exhaustive, doc["exhaustive"].get<bool>());
    EXPECT_EQ(counts.davenportConstant.value_or(-1),
              doc["davenportConstant"].is_null() ? -1 : doc["davenportConstant"].get<int>());
    EXPECT_EQ(counts.availableElements, doc["group"]["availableElements"].get<int>());
    EXPECT_EQ(counts.sequencesIgnored, doc["sequencesIgnored"].get<std::uint64_t>());
    EXPECT_EQ(counts.branchesPruned, doc["branchesPruned"].get<std::uint64_t>());

    ASSERT_EQ(counts.orderClasses.has_value(), doc.contains("orderClasses"));
    if (counts.orderClasses) {
      std::vector<std::pair<std::string, std::int64_t>> mine, theirs;
      for (const auto& e : *counts.orderClasses) {
        mine.emplace_back(e.name, e.atoms);
        std::map<std::string, std::int32_t> terms;
        for (const auto& [order, n] : e.termsByOrder) terms[std::to_string(order)] = n;
        mine.emplace_back(Json(terms).dump(), 0);
      }
      for (const Json& e : doc["orderClasses"]) {
        theirs.emplace_back(e["class"].get<std::string>(), e["atoms"].get<std::int64_t>());
        theirs.emplace_back(
            Json(e["termsByOrder"].get<std::map<std::string, std::int32_t>>()).dump(), 0);
      }
      EXPECT_EQ(mine, theirs);
    }
    ASSERT_EQ(counts.multiplicityClasses.has_value(), doc.contains("multiplicityClasses"));
    if (counts.multiplicityClasses) {
      std::vector<std::tuple<std::string, std::vector<std::int32_t>, std::int64_t>> mine, theirs;
      for (const auto& e : *counts.multiplicityClasses)
        mine.emplace_back(e.name, e.multiplicities, e.atoms);
      for (const Json& e : doc["multiplicityClasses"])
        theirs.emplace_back(e["class"], e["multiplicities"], e["atoms"]);
      EXPECT_EQ(mine, theirs);
    }
    ASSERT_EQ(counts.combinedClasses.has_value(), doc.contains("combinedClasses"));
    if (counts.combinedClasses) {
      std::vector<std::tuple<std::string, std::string, std::int64_t>> mine, theirs;
      for (const auto& e : *counts.combinedClasses)
        mine.emplace_back(e.multiplicityClass, e.orderClass, e.atoms);
      for (const Json& e : doc["combinedClasses"])
        theirs.emplace_back(e["multiplicityClass"], e["orderClass"], e["atoms"]);
      EXPECT_EQ(mine, theirs);
    }
    ASSERT_EQ(counts.crossNumbers.has_value(), doc.contains("crossNumbers"));
    if (counts.crossNumbers) {
      const Json& cross = doc["crossNumbers"];
      std::vector<std::pair<std::string, std::int64_t>> mine, theirs;
      for (const auto& e : counts.crossNumbers->distribution)
        mine.emplace_back(e.crossNumber.text(), e.atoms);
      for (const Json& e : cross["distribution"]) theirs.emplace_back(e["crossNumber"], e["atoms"]);
      EXPECT_EQ(mine, theirs);
      EXPECT_EQ(textOr(counts.crossNumbers->largest), textOr(cross["largest"]));
      EXPECT_EQ(textOr(counts.crossNumbers->smallest), textOr(cross["smallest"]));
      EXPECT_EQ(counts.crossNumbers->conjecturedLargest.text(),
                textOr(cross["conjecturedLargest"]));
      EXPECT_EQ(textOr(counts.crossNumbers->little), textOr(cross["littleCrossNumber"]));
      EXPECT_EQ(textOr(counts.crossNumbers->groupCrossNumber), textOr(cross["groupCrossNumber"]));
    }
  }
}

#endif

// Every number of the console program's output for a run, one entry each,
// as "what: value" in the order of the output. Every line from the report's
// heading on must be one the reader knows, so that no number goes
// unchecked; of the lines before it, those with numbers. The sections of
// "--invariants" are read too.
std::vector<std::string> numbersOfTheOutput(const std::string& out) {
  std::vector<std::string> numbers;
  auto startsWith = [](const std::string& line, const std::string& lead) {
    return line.rfind(lead, 0) == 0;
  };
  auto endsWith = [](const std::string& line, const std::string& tail) {
    return line.size() >= tail.size() &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  };
  // "text\tN elements" or "text\tN element", and a combined class's
  // "m\to\t- N elements": the text and N.
  auto classLine = [&](const std::string& line, const std::string& what) {
    const std::size_t tab = line.rfind('\t');
    std::string count = line.substr(tab + 1);
    if (startsWith(count, "- ")) count.erase(0, 2);
    numbers.push_back(what + " " + line.substr(0, tab) + ": " + count.substr(0, count.find(' ')));
  };

  // Each table's heading: what its lines count, and what its last line.
  const std::map<std::string, std::pair<std::string, std::string>> tables = {
      {"Order Class Statistics", {"order class", "order classes"}},
      {"Multiplicity Class Statistics", {"multiplicity class", "multiplicity classes"}},
      {"Combined Order/Multiplicity Class Statistics", {"combined class", "combined classes"}},
      {"Cross Number Statistics", {"cross number", "cross numbers"}}};
  std::istringstream lines(out);
  std::string section = "header";
  for (std::string line; std::getline(lines, line);) {
    if (startsWith(line, "----------") && endsWith(line, "----------")) {
      section = line.substr(10, line.size() - 20);
      continue;
    }
    if (line.empty()) continue;
    const std::string atLeast = line.find(": at least ") != std::string::npos ? "at least " : "";
    auto after = [&](const std::string& lead) { return line.substr(lead.size() + atLeast.size()); };
    if (section == "header") {
      for (const char* lead :
           {"Group: ", "Order of group: ", "Number of available sequence elements: ", "Display: "})
        if (startsWith(line, lead)) numbers.push_back(line);
    } else if (endsWith(line, " branches pruned")) {
      numbers.push_back("branches pruned: " + line.substr(0, line.find(' ')));
    } else if (endsWith(line, " minimal zero sequences ignored")) {
      numbers.push_back("ignored: " + line.substr(0, line.find(' ')));
    } else if (section == "Statistics") {
      if (endsWith(line, " total sequences found")) {
        numbers.push_back("atoms: " + line.substr(0, line.find(' ')));
      } else if (startsWith(line, "Length ") && endsWith(line, " total sequences")) {
        const std::size_t colon = line.find(": ");
        numbers.push_back("length " + line.substr(7, colon - 7) + ": " +
                          line.substr(colon + 2, line.find(' ', colon + 2) - colon - 2));
      } else {
        numbers.push_back("unknown line: " + line);
      }
    } else if (tables.count(section) != 0) {
      const auto& [what, distinct] = tables.at(section);
      if (line.find(" distinct ") != std::string::npos && endsWith(line, ".")) {
        numbers.push_back(distinct + ": " + line.substr(0, line.find(' ')));
      } else if (startsWith(line, "Largest cross number: ")) {
        const std::size_t tab = line.find("\t(K*(G) = ");
        numbers.push_back("largest cross number: " + line.substr(22, tab - 22));
        numbers.push_back("K*(G): " + line.substr(tab + 10, line.size() - 1 - tab - 10));
      } else if (startsWith(line, "Smallest cross number: ")) {
        numbers.push_back("smallest cross number: " + line.substr(23));
      } else if (startsWith(line, "Little cross number k(G): ")) {
        numbers.push_back("k(G) of the report: " + line.substr(26));
      } else if (line.find('\t') != std::string::npos &&
                 (endsWith(line, " element") || endsWith(line, " elements"))) {
        classLine(line, what);
      } else {
        numbers.push_back("unknown line: " + line);
      }
    } else if (section == "Invariants") {
      if (startsWith(line, "Davenport constant D(G): ")) {
        const std::string rest = after("Davenport constant D(G): ");
        numbers.push_back("D(G): " + atLeast + rest.substr(0, rest.find('\t')));
        numbers.push_back(
            "D*(G): " + rest.substr(rest.find(" = ") + 3, rest.size() - 1 - rest.find(" = ") - 3));
      } else if (startsWith(line, "Cross number K(G): ")) {
        const std::string rest = after("Cross number K(G): ");
        numbers.push_back("K(G): " + atLeast +
                          (atLeast.empty() ? rest.substr(0, rest.find('\t')) : ""));
        numbers.push_back(
            "K*(G): " + rest.substr(rest.find(" = ") + 3, rest.size() - 1 - rest.find(" = ") - 3));
      } else if (startsWith(line, "Little cross number k(G): ")) {
        numbers.push_back("k(G): " + atLeast +
                          (atLeast.empty() ? after("Little cross number k(G): ") : ""));
      } else if (line == "The search covered every atom: these are exact.") {
        numbers.push_back("exhaustive: yes");
      } else if (line == "The restrictions may have left atoms out: these are lower bounds.") {
        numbers.push_back("exhaustive: no");
      } else {
        numbers.push_back("unknown line: " + line);
      }
    } else {
      numbers.push_back("unknown section: " + section);
    }
  }
  return numbers;
}

// The same entries from the library's counts, in the output's order. The
// report's own k(G) line keeps its older, narrower rule (no length bound
// below |G|, no order bound or required element at all), where the counts
// and --invariants tell k(G) wherever the search covered every atom. The
// lower bounds that --invariants gives for K(G) and k(G) of a search that
// was cut are no numbers of the counts: only their "at least" is compared.
std::vector<std::string> numbersOfTheCounts(const AbelianGroup& group, const Request& request,
                                            const vandric::Counts& counts) {
  std::vector<std::string> numbers;
  numbers.push_back("Group: " + group.name());
  numbers.push_back("Order of group: " + std::to_string(group.order()));
  numbers.push_back("Number of available sequence elements: " +
                    std::to_string(counts.availableElements));
  std::vector<std::string> shown;
  if (counts.crossNumbers) shown.push_back("Cross Numbers");
  if (counts.multiplicityClasses) shown.push_back("Multiplicities");
  if (counts.orderClasses) shown.push_back("Orders");
  if (!shown.empty()) {
    std::string display = "Display: ";
    for (std::size_t i = 0; i < shown.size(); ++i) display += (i > 0 ? ", " : "") + shown[i];
    numbers.push_back(display);
  }
  numbers.push_back("atoms: " + std::to_string(counts.atoms));
  for (const auto& [length, n] : counts.atomsByLength)
    numbers.push_back("length " + std::to_string(length) + ": " + std::to_string(n));
  if (counts.orderClasses) {
    for (const auto& c : *counts.orderClasses)
      numbers.push_back("order class " + c.name + ": " + std::to_string(c.atoms));
    numbers.push_back("order classes: " + std::to_string(counts.orderClasses->size()));
  }
  if (counts.multiplicityClasses) {
    for (const auto& c : *counts.multiplicityClasses)
      numbers.push_back("multiplicity class " + c.name + ": " + std::to_string(c.atoms));
    numbers.push_back("multiplicity classes: " +
                      std::to_string(counts.multiplicityClasses->size()));
  }
  if (counts.combinedClasses) {
    for (const auto& c : *counts.combinedClasses)
      numbers.push_back("combined class " + c.multiplicityClass + "\t" + c.orderClass + ": " +
                        std::to_string(c.atoms));
    numbers.push_back("combined classes: " + std::to_string(counts.combinedClasses->size()));
  }
  if (counts.crossNumbers) {
    const vandric::CrossNumbers& cross = *counts.crossNumbers;
    for (const auto& c : cross.distribution)
      numbers.push_back("cross number " + c.crossNumber.text() + ": " + std::to_string(c.atoms));
    numbers.push_back("cross numbers: " + std::to_string(cross.distribution.size()));
    if (cross.largest) {
      numbers.push_back("largest cross number: " + cross.largest->text());
      numbers.push_back("K*(G): " + cross.conjecturedLargest.text());
    }
    if (cross.smallest) numbers.push_back("smallest cross number: " + cross.smallest->text());
    const bool everyZeroSumFree = request.minLength <= 2 &&
                                  (request.maxLength <= 0 || request.maxLength >= group.order()) &&
                                  counts.availableElements == group.order() - 1 &&
                                  request.require.empty() && request.orderBounds.empty();
    if (everyZeroSumFree) {
      EXPECT_TRUE(cross.little) << "no k(G) where the report tells it";
      if (cross.little) numbers.push_back("k(G) of the report: " + cross.little->text());
    }
  }
  // The counters are written as doubles, as the console program writes them.
  std::ostringstream pruned, ignored;
  pruned << static_cast<double>(counts.branchesPruned);
  ignored << static_cast<double>(counts.sequencesIgnored);
  numbers.push_back("branches pruned: " + pruned.str());
  numbers.push_back("ignored: " + ignored.str());
  const std::string atLeast = counts.exhaustive ? "" : "at least ";
  const std::int64_t longest = counts.longestAtomFound.value_or(1);
  EXPECT_EQ(counts.davenportConstant.has_value(), counts.exhaustive);
  numbers.push_back("D(G): " + atLeast +
                    std::to_string(counts.davenportConstant.value_or(
                        std::max<std::int64_t>(longest, counts.davenportStar))));
  numbers.push_back("D*(G): " + std::to_string(counts.davenportStar));
  if (counts.crossNumbers) {
    const vandric::CrossNumbers& cross = *counts.crossNumbers;
    EXPECT_EQ(cross.groupCrossNumber.has_value(), counts.exhaustive);
    EXPECT_EQ(cross.little.has_value(), counts.exhaustive);
    numbers.push_back("K(G): " + atLeast +
                      (cross.groupCrossNumber ? cross.groupCrossNumber->text() : ""));
    numbers.push_back("K*(G): " + cross.conjecturedLargest.text());
    numbers.push_back("k(G): " + atLeast + (cross.little ? cross.little->text() : ""));
  }
  numbers.push_back(std::string("exhaustive: ") + (counts.exhaustive ? "yes" : "no"));
  return numbers;
}

std::string joinedNumbers(const std::vector<std::string>& numbers) {
  std::string text;
  for (const std::string& n : numbers) text += n + "\n";
  return text;
}

TEST(LibraryCount, TellsEveryNumberOfTheConsoleProgramsReport) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = consoleArguments(c);
    arguments.insert(arguments.end(), {"/OFX", "--invariants", "--no-progress"});
    const vandric::e2e::Outcome console = vandric::e2e::runToEnd(VANDRIC_BINARY, arguments);
    ASSERT_EQ(console.exitCode, 0) << console.err;
    const AbelianGroup group(c.moduli);
    const vandric::Counts counts = vandric::count(group, c.request);
    EXPECT_EQ(joinedNumbers(numbersOfTheCounts(group, c.request, counts)),
              joinedNumbers(numbersOfTheOutput(console.out)));
  }
}

// D(G) is told where the run searched every atom, and only there.
TEST(LibraryCount, TellsTheDavenportConstantOnlyOfAWholeSearch) {
  // D(Z_2+Z_2+Z_4) = 6: a bound above the longest atom cuts nothing, nor one
  // at D*(G) over a p-group, where D(G) = D*(G) is a theorem; one below it
  // cuts atoms off.
  const AbelianGroup group({2, 2, 4});
  EXPECT_EQ(vandric::count(group).davenportConstant, 6);
  EXPECT_EQ(vandric::count(group, Request{.maxLength = 7}).davenportConstant, 6);
  EXPECT_EQ(vandric::count(group, Request{.maxLength = 6}).davenportConstant, 6);
  EXPECT_FALSE(vandric::count(group, Request{.maxLength = 5}).davenportConstant);
  EXPECT_FALSE(vandric::count(group, Request{.forbid = {{0, 0, 1}}}).davenportConstant);
  EXPECT_FALSE(vandric::count(group, Request{.orderBounds = {{4, 1}}}).davenportConstant);
}

// The lines of the sequence file the console program writes for the case.
std::vector<std::string> sequenceFileLines(const Case& c) {
  std::vector<std::string> arguments = consoleArguments(c);
  arguments.insert(arguments.end(), {"/OF[atoms.txt]", "--no-progress"});
  const vandric::e2e::Outcome console = vandric::e2e::runToEnd(VANDRIC_BINARY, arguments);
  EXPECT_EQ(console.exitCode, 0) << console.err;
  std::vector<std::string> lines;
  std::istringstream in(console.files.at("atoms.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LibraryAtoms, AreTheLinesOfTheSequenceFileInOrderOnAnyThreads) {
  // Z_30 has tens of thousands of atoms: enough for the threads to work
  // ahead of the output's turn, so that its order is the writer's doing.
  const std::vector<Case> runs = {
      {"Z30", {30}, {}, {}},
      {"Z2xZ10 bounds and elements",
       {2, 10},
       {"/BL4", "/BU9", "/FE[1,5]", "/RE[0,2]"},
       Request{.minLength = 4, .maxLength = 9, .forbid = {{1, 5}}, .require = {{0, 2}}}},
      {"Z3xZ6 leading element and forbidden order",
       {3, 6},
       {"/OS[2,1]", "/FO2"},
       Request{.leading = {{2, 1}}, .forbidOrders = {2}}},
      // The class and cross-number columns after the terms.
      {"Z2xZ6 every column",
       {2, 6},
       {"/O", "/M", "/C"},
       Request{.orderClasses = true, .multiplicityClasses = true, .crossNumbers = true}},
  };
  for (const Case& c : runs) {
    const std::vector<std::string> expected = sequenceFileLines(c);
    ASSERT_GT(expected.size(), 10u) << c.name;
    for (int threads : {1, 2, 7}) {
      SCOPED_TRACE(c.name + " on " + std::to_string(threads) + " threads");
      Request request = c.request;
      request.threads = threads;
      std::vector<std::string> seen;
      EXPECT_TRUE(vandric::visitAtoms(AbelianGroup(c.moduli), request, [&](std::string_view line) {
        seen.emplace_back(line);
        return true;
      }));
      EXPECT_EQ(seen, expected);
    }
  }
}

// Z_2+Z_2+Z_24, counted on two threads, searches for well over half a
// minute; the stop comes once the run has reported progress, a second into
// its search, so it is running when it is stopped and can only end early
// by the stop.
const AbelianGroup longSearch({2, 2, 24});

// One run through an atom stream gives the lines and the counts of the
// console program's run with the sequence file written: the file, and every
// number of its report.
TEST(LibraryAtoms, AStreamTellsTheLinesAndTheReportOfOneRun) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = consoleArguments(c);
    arguments.insert(arguments.end(), {"/OF[atoms.txt]", "--invariants", "--no-progress"});
    const vandric::e2e::Outcome console = vandric::e2e::runToEnd(VANDRIC_BINARY, arguments);
    ASSERT_EQ(console.exitCode, 0) << console.err;
    const AbelianGroup group(c.moduli);
    const vandric::librarycheck::AtomsAndCounts run =
        vandric::librarycheck::atomsAndCounts(group, c.request);
    EXPECT_EQ(run.file, console.files.at("atoms.txt"));
    EXPECT_EQ(static_cast<std::int64_t>(run.lines.size()), run.counts.atoms);
    EXPECT_EQ(joinedNumbers(numbersOfTheCounts(group, c.request, run.counts)),
              joinedNumbers(numbersOfTheOutput(console.out)));
  }
}

TEST(LibraryAtoms, AStreamsCountsAreThereOnlyOnceItsRunWentToItsEnd) {
  vandric::AtomStream stream(AbelianGroup({12}), {});
  EXPECT_THROW(stream.counts(), vandric::Error);
  std::string chunk;
  while (stream.read(chunk) != vandric::AtomStream::Read::End) {
  }
  EXPECT_EQ(stream.counts().atoms, 366);

  vandric::AtomStream stopped(longSearch, Request{.threads = 2});
  ASSERT_EQ(stopped.read(chunk), vandric::AtomStream::Read::Lines);
  stopped.stop();
  while (stopped.read(chunk) != vandric::AtomStream::Read::End) {
  }
  EXPECT_THROW(stopped.counts(), vandric::Error);
}

TEST(LibraryAtoms, ACallbackThatReturnsFalseStopsTheRunAfterTheLinesSoFar) {
  const Case c{"Z30", {30}, {}, {}};
  const std::vector<std::string> expected = sequenceFileLines(c);
  std::vector<std::string> seen;
  EXPECT_FALSE(
      vandric::visitAtoms(AbelianGroup({30}), Request{.threads = 4}, [&](std::string_view line) {
        seen.emplace_back(line);
        return seen.size() < 1000;
      }));
  ASSERT_EQ(seen.size(), 1000u);
  EXPECT_TRUE(std::equal(seen.begin(), seen.end(), expected.begin()));
}

TEST(LibraryAtoms, ALineReadsBackIntoItsTermsResidues) {
  std::vector<std::int32_t> residues;
  vandric::readAtomLine("0,1 + 1,3\t(4:2)\tab", 2, residues);
  EXPECT_EQ(residues, (std::vector<std::int32_t>{0, 1, 1, 3}));
  vandric::readAtomLine("1 + 11", 1, residues);
  EXPECT_EQ(residues, (std::vector<std::int32_t>{1, 11}));
  for (const char* bad : {"0,1 + 1", "0,1 +", "0,1,1", "", "x"})
    EXPECT_THROW(vandric::readAtomLine(bad, 2, residues), vandric::InvalidArgument) << bad;
}

TEST(LibraryStop, AnotherThreadStopsACount) {
  vandric::StopSource stop;
  Request request;
  request.threads = 2;
  request.stop = stop;
  request.progress = [&](const vandric::Progress&) { stop.stop(); };
  try {
    vandric::count(longSearch, request);
    ADD_FAILURE() << "the count was not stopped";
  } catch (const vandric::Stopped& e) {
    EXPECT_GT(e.partialAtoms(), 0u);
  }
}

TEST(LibraryStop, AnotherThreadStopsTheAtomsAndTheStreamsOwnStopEndsThemQuietly) {
  vandric::StopSource stop;
  Request request;
  request.threads = 2;
  request.stop = stop;
  std::uint64_t lines = 0;
  std::thread stopper;
  // The stop comes from a thread of its own once the first lines are in.
  EXPECT_THROW(vandric::visitAtoms(longSearch, request,
                                   [&](std::string_view) {
                                     if (++lines == 100)
                                       stopper = std::thread([&] { stop.stop(); });
                                     return true;
                                   }),
               vandric::Stopped);
  stopper.join();
  EXPECT_GE(lines, 100u);

  vandric::AtomStream stream(longSearch, Request{.threads = 2});
  std::string chunk;
  ASSERT_EQ(stream.read(chunk), vandric::AtomStream::Read::Lines);
  stream.stop();
  while (stream.read(chunk) != vandric::AtomStream::Read::End) {
  }
  EXPECT_GT(stream.atomsRead(), 0u);
}

TEST(LibraryStop, ADroppedStreamEndsItsSearch) {
  // The stream is dropped with its pipe full and the search waiting on it.
  auto stream = std::make_unique<vandric::AtomStream>(longSearch, Request{.threads = 2});
  std::string chunk;
  ASSERT_EQ(stream->read(chunk), vandric::AtomStream::Read::Lines);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stream.reset();
}

TEST(LibraryErrors, AreTheLibrarysOwnTypesWithTheConsoleProgramsWords) {
  struct Refusal {
    std::function<void()> call;
    std::string text;
  };
  const std::vector<Refusal> refusals = {
      {[] {
         AbelianGroup({2, 3});
       },
       "Program requires m{n} | m{n+1}."},
      {[] { AbelianGroup({0}); }, "Error with group specification [0]."},
      {[] { AbelianGroup::parse("2 x"); }, "Error with group specification [2 x]."},
      {[] {
         vandric::count(AbelianGroup({2, 4}), Request{.forbid = {{1}}});
       },
       "Mismatch in required element and group size!"},
      {[] {
         vandric::count(AbelianGroup({2, 4}), Request{.require = {{1, 4}}});
       },
       "is not of the group 2 4"},
      {[] { vandric::AtomStream(AbelianGroup({4}), Request{.leading = {{-1}}}); },
       "is not of the group 4"},
  };
  for (const Refusal& r : refusals) {
    try {
      r.call();
      ADD_FAILURE() << "not refused: " << r.text;
    } catch (const vandric::InvalidArgument& e) {
      EXPECT_NE(std::string(e.what()).find(r.text), std::string::npos) << e.what();
    }
  }
}

TEST(LibraryGroup, KnowsItsOrderExponentAndElements) {
  const AbelianGroup group = AbelianGroup::parse("2 2 2 2 6");
  EXPECT_EQ(group.moduli(), (std::vector<std::int32_t>{2, 2, 2, 2, 6}));
  EXPECT_EQ(group.order(), 96);
  EXPECT_EQ(group.exponent(), 6);
  EXPECT_EQ(group.name(), "2 2 2 2 6");
  const auto elements = AbelianGroup({2, 4}).elements();
  ASSERT_EQ(elements.size(), 8u);
  EXPECT_EQ(elements[0], (vandric::Residues{0, 0}));
  EXPECT_EQ(elements[1], (vandric::Residues{0, 1}));
  EXPECT_EQ(elements[4], (vandric::Residues{1, 0}));
  EXPECT_TRUE(group.contains({1, 1, 1, 1, 5}));
  EXPECT_FALSE(group.contains({1, 1, 1, 1, 6}));
  EXPECT_FALSE(group.contains({1, 1}));
}

}  // namespace
