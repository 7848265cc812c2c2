// The index of atoms over cyclic groups, end to end: the real program's
// sequence lines, report and JSON file against an index worked out here
// from the definition, by trying every generator.

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace vandric::e2e {
namespace {

const std::string binary = VANDRIC_BINARY;

// ind(S) over Z_n by the definition: the least sum of the terms written as
// multiples a_i in [1, n] of a generator g = u^-1, over every unit u,
// divided by n.
int bruteIndex(const std::vector<int>& terms, int n) {
  long least = -1;
  for (int u = 1; u < n || (n == 1 && u == 1); ++u) {
    if (std::gcd(u, n) != 1) continue;
    long sum = 0;
    for (int t : terms) {
      const int a = static_cast<int>(static_cast<long>(u) * t % n);
      sum += a == 0 ? n : a;
    }
    if (least < 0 || sum < least) least = sum;
  }
  EXPECT_EQ(least % n, 0) << "not a zero-sum sequence";
  return static_cast<int>(least / n);
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  while (true) {
    const std::size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

std::vector<int> termsOf(const std::string& text) {
  std::vector<int> terms;
  std::istringstream in(text);
  std::string piece;
  while (in >> piece)
    if (piece != "+") terms.push_back(std::stoi(piece));
  return terms;
}

using ByLengthAndIndex = std::map<int, std::map<int, long>>;

// The section the report holds for these counts.
std::string indexSection(const ByLengthAndIndex& counts) {
  std::map<int, long> byIndex;
  for (const auto& [length, indices] : counts)
    for (const auto& [index, count] : indices) byIndex[index] += count;
  auto atoms = [](long count) {
    return std::to_string(count) + (count != 1 ? " elements\n" : " element\n");
  };
  std::string text = "----------Index Statistics----------\n";
  for (const auto& [index, count] : byIndex) text += std::to_string(index) + "\t" + atoms(count);
  text += std::to_string(byIndex.size()) +
          (byIndex.size() != 1 ? " distinct indices.\n" : " distinct index.\n");
  for (const auto& [length, indices] : counts)
    for (const auto& [index, count] : indices)
      text += "Length " + std::to_string(length) + ", index " + std::to_string(index) + "\t" +
              atoms(count);
  return text + "\n";
}

std::string sectionOf(const std::string& report) {
  const std::size_t from = report.find("----------Index Statistics----------");
  if (from == std::string::npos) return "<no index section>";
  return report.substr(from, report.find("\n\n", from) + 2 - from);
}

// The JSON's "indices" as the program writes it (nlohmann, two blanks).
std::string indicesJson(const ByLengthAndIndex& counts) {
  std::map<int, long> byIndex;
  for (const auto& [length, indices] : counts)
    for (const auto& [index, count] : indices) byIndex[index] += count;
  std::string text = "  \"indices\": {\n    \"distribution\": [";
  bool first = true;
  for (const auto& [index, count] : byIndex) {
    text += std::string(first ? "" : ",") +
            "\n      {\n        \"index\": " + std::to_string(index) +
            ",\n        \"atoms\": " + std::to_string(count) + "\n      }";
    first = false;
  }
  text += byIndex.empty() ? "],\n" : "\n    ],\n";
  text += "    \"byLength\": [";
  first = true;
  for (const auto& [length, indices] : counts)
    for (const auto& [index, count] : indices) {
      text += std::string(first ? "" : ",") +
              "\n      {\n        \"length\": " + std::to_string(length) +
              ",\n        \"index\": " + std::to_string(index) +
              ",\n        \"atoms\": " + std::to_string(count) + "\n      }";
      first = false;
    }
  text += counts.empty() ? "]\n  },\n" : "\n    ]\n  },\n";
  return text;
}

// Every atom of Z_n for n up to 30, every length: its line ends in its
// index, after the class and cross-number fields, and the report's section
// and the JSON count the lines by length and index. A count-only run gives
// the same section, counted by orbits.
TEST(IndexE2e, EveryAtomOfSmallCyclicGroupsHasItsIndexOnItsLine) {
  for (int n = 1; n <= 30; ++n) {
    SCOPED_TRACE("Z_" + std::to_string(n));
    const std::string g = "/G[" + std::to_string(n) + "]";
    // Classes and cross numbers on some groups, so that the index comes
    // after their fields.
    const bool classes = n % 5 == 0;
    std::vector<std::string> arguments = {g, "--index", "/OF[a.txt]", "/OFS[s.txt]",
                                          "--json=a.json"};
    if (classes) arguments.insert(arguments.end(), {"/O", "/M", "/C"});
    const Outcome lines = runToEnd(binary, arguments);
    ASSERT_EQ(lines.exitCode, 0) << lines.err;
    ByLengthAndIndex counts;
    std::istringstream in(lines.files.at("a.txt"));
    std::string line;
    long wrong = 0;
    while (std::getline(in, line)) {
      const std::vector<std::string> fields = fieldsOf(line);
      ASSERT_EQ(fields.size(), classes ? 5u : 2u) << line;
      const std::vector<int> terms = termsOf(fields[0]);
      const int index = bruteIndex(terms, n);
      if (fields.back() != std::to_string(index) && ++wrong <= 5)
        ADD_FAILURE() << line << ": index " << index;
      ++counts[static_cast<int>(terms.size())][index];
    }
    EXPECT_EQ(wrong, 0);
    const std::string section = indexSection(counts);
    EXPECT_EQ(sectionOf(lines.out), section);
    EXPECT_EQ(sectionOf(lines.files.at("s.txt")), section);
    const std::string json = lines.files.at("a.json");
    EXPECT_NE(json.find(indicesJson(counts)), std::string::npos) << json;
    EXPECT_NE(json.find("\"statisticsFile\": \"s.txt\",\n    \"index\": true\n"),
              std::string::npos);

    const Outcome counted = runToEnd(binary, {g, "--index", "/OFX", "/T3"});
    ASSERT_EQ(counted.exitCode, 0) << counted.err;
    EXPECT_EQ(sectionOf(counted.out), section);
  }
}

// The section and the field come after everything a run without the index
// prints and writes, which they leave as it was; over Z_6 two atoms of
// length 4 have index 2.
TEST(IndexE2e, TheIndexAddsItsFieldAndSectionAndChangesNothingElse) {
  const Outcome without = runToEnd(binary, {"/G[6]", "/C", "--json=z.json"});
  const Outcome with = runToEnd(binary, {"/G[6]", "/C", "--json=z.json", "--index"});
  ASSERT_EQ(with.exitCode, 0);
  const std::string section =
      "----------Index Statistics----------\n"
      "1\t17 elements\n"
      "2\t2 elements\n"
      "2 distinct indices.\n"
      "Length 2, index 1\t3 elements\n"
      "Length 3, index 1\t6 elements\n"
      "Length 4, index 1\t4 elements\n"
      "Length 4, index 2\t2 elements\n"
      "Length 5, index 1\t2 elements\n"
      "Length 6, index 1\t2 elements\n"
      "\n";
  const std::string counters = "\n0 branches pruned\n";
  const std::size_t at = without.out.rfind(counters);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(with.out, without.out.substr(0, at) + section + without.out.substr(at));
  EXPECT_EQ(with.files.at("6{Stats}.txt"), with.out.substr(with.out.find("----------Statistics")));
  // Every line: its field after the cross number's.
  std::istringstream a(without.files.at("6.txt"));
  std::istringstream b(with.files.at("6.txt"));
  std::string lineA;
  std::string lineB;
  while (std::getline(a, lineA) && std::getline(b, lineB)) {
    ASSERT_EQ(lineB.substr(0, lineA.size() + 1), lineA + "\t") << lineB;
    EXPECT_EQ(lineB.substr(lineA.size() + 1),
              std::to_string(bruteIndex(termsOf(fieldsOf(lineA)[0]), 6)));
  }
  EXPECT_FALSE(std::getline(b, lineB));
  EXPECT_EQ(without.files.at("z.json").find("index"), std::string::npos);
}

}  // namespace
}  // namespace vandric::e2e
