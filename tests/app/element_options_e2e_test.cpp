// End-to-end runs of the options that choose the elements of a run
// (forbidden orders and elements, leading elements, a later group): every
// byte they write, the JSON report's record of them and the checkpoint's
// identity, which an older checkpoint must still match to resume.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/run_binary.h"

namespace vandric::e2e {
namespace {

const std::string binary = VANDRIC_BINARY;

std::string shown(const std::vector<std::string>& arguments) {
  std::string text = "arguments:";
  for (const std::string& a : arguments) text += " '" + a + "'";
  return text;
}

std::string summary(const std::string& group, std::int32_t order, std::int32_t available,
                    const std::string& files, const std::string& format,
                    const std::string& display) {
  return "Group: " + group + "\nOrder of group: " + std::to_string(order) +
         "\nNumber of available sequence elements: " + std::to_string(available) +
         "\nNo input file specified.  Calculating...\n" + files + "Display Format: " + format +
         "\n" + display;
}

const std::string z6Report =
    "----------Statistics----------\n"
    "11 total sequences found\n"
    "Length 2: 2 total sequences\n"
    "Length 3: 4 total sequences\n"
    "Length 4: 3 total sequences\n"
    "Length 5: 1 total sequences\n"
    "Length 6: 1 total sequences\n"
    "\n"
    "----------Order Class Statistics----------\n"
    "(6:6)\t1 element\n"
    "(3:1, 6:2)\t1 element\n"
    "(3:1, 6:4)\t1 element\n"
    "(3:2)\t1 element\n"
    "(3:2, 6:2)\t1 element\n"
    "(3:3)\t2 elements\n"
    "(2:1, 6:3)\t1 element\n"
    "(2:1, 3:1, 6:1)\t1 element\n"
    "(2:1, 3:2, 6:1)\t1 element\n"
    "(2:2)\t1 element\n"
    "10 distinct order classes.\n"
    "\n"
    "\n"
    "0 branches pruned\n"
    "0 minimal zero sequences ignored\n";

const std::string z2z4Report =
    "----------Statistics----------\n"
    "4 total sequences found\n"
    "Length 2: 3 total sequences\n"
    "Length 3: 1 total sequences\n"
    "\n"
    "----------Multiplicity Class Statistics----------\n"
    "a^2\t3 elements\n"
    "abc\t1 element\n"
    "2 distinct multiplicity classes.\n"
    "\n"
    "\n"
    "0 branches pruned\n"
    "0 minimal zero sequences ignored\n";

const std::string z8Report =
    "----------Statistics----------\n"
    "6 total sequences found\n"
    "Length 2: 2 total sequences\n"
    "Length 3: 4 total sequences\n"
    "\n"
    "\n"
    "0 branches pruned\n"
    "0 minimal zero sequences ignored\n";

const std::string z3z3Report =
    "----------Statistics----------\n"
    "29 total sequences found\n"
    "Length 2: 2 total sequences\n"
    "Length 3: 9 total sequences\n"
    "Length 4: 9 total sequences\n"
    "Length 5: 9 total sequences\n"
    "\n"
    "----------Order Class Statistics----------\n"
    "(3:2)\t2 elements\n"
    "(3:3)\t9 elements\n"
    "(3:4)\t9 elements\n"
    "(3:5)\t9 elements\n"
    "4 distinct order classes.\n"
    "\n"
    "\n"
    "0 branches pruned\n"
    "0 minimal zero sequences ignored\n";

struct ElementRunCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string out;
  std::map<std::string, std::string> files;
};

TEST(ElementOptionsE2e, RunsWithForbiddenAndLeadingElementsWriteExactlyTheirOutput) {
  const std::vector<ElementRunCase> cases = {
      // The leading 4 comes first in every line it is in, and the lines
      // that hold it first; 1 is in none.
      {"Z_6, one element forbidden, one leading",
       {"/G[6]", "/FE[1]", "/OS[4]", "/O"},
       summary("6", 6, 4,
               "Sending sequence output to 6.txt\nSending statistics output to 6{Stats}.txt\n",
               "Standard Format", "Display: Orders\n") +
           z6Report,
       {{"6.txt",
         "4 + 2\t(3:2)\n"
         "4 + 4 + 4\t(3:3)\n"
         "4 + 4 + 5 + 5\t(3:2, 6:2)\n"
         "4 + 3 + 5\t(2:1, 3:1, 6:1)\n"
         "4 + 5 + 5 + 5 + 5\t(3:1, 6:4)\n"
         "2 + 2 + 2\t(3:3)\n"
         "2 + 2 + 3 + 5\t(2:1, 3:2, 6:1)\n"
         "2 + 5 + 5\t(3:1, 6:2)\n"
         "3 + 3\t(2:2)\n"
         "3 + 5 + 5 + 5\t(2:1, 6:3)\n"
         "5 + 5 + 5 + 5 + 5 + 5\t(6:6)\n"},
        {"6{Stats}.txt", z6Report}}},
      {"Z_2+Z_4 without the elements of order 4, one leading, run-length lines",
       {"/G[2 4]", "/FO4", "/OS[1,0]", "/F1", "/M"},
       summary("2 4", 8, 3,
               "Sending sequence output to 2 4.txt\nSending statistics output to 2 4{Stats}.txt\n",
               "Run Length Encoded (i.e. Multiplicity Format)", "Display: Multiplicities\n") +
           z2z4Report,
       {{"2 4.txt", "1,0^2\ta^2\n1,0 + 0,2 + 1,2\tabc\n0,2^2\ta^2\n1,2^2\ta^2\n"},
        {"2 4{Stats}.txt", z2z4Report}}},
      // The second group keeps /FO2 (4 is withheld from Z_8) but not the
      // forbidden or leading elements of the first.
      {"a later group keeps the forbidden orders only",
       {"/G[6]", "/FE[1]", "/OS[1]", "/FO2", "/G[8]", "/FE[3]", "/OS[6]", "/BU3"},
       summary("8", 8, 5,
               "Sending sequence output to 8.txt\nSending statistics output to 8{Stats}.txt\n",
               "Standard Format", "") +
           z8Report,
       {{"8.txt", "6 + 2\n6 + 1 + 1\n6 + 5 + 5\n1 + 7\n1 + 2 + 5\n2 + 7 + 7\n"},
        {"8{Stats}.txt", z8Report}}},
      // Forbidden elements that are no whole orbits: the count takes the
      // whole tree.
      {"Z_3+Z_3 count-only, two elements forbidden",
       {"/G[3 3]", "/OFX", "/FE[1,0]", "/FE[0,2]", "/O"},
       summary("3 3", 9, 6, "Sending statistics output to 3 3{Stats}.txt\n", "Standard Format",
               "Display: Orders\n") +
           z3z3Report,
       {{"3 3{Stats}.txt", z3z3Report}}},
  };
  for (const ElementRunCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + shown(c.arguments));
    const Outcome got = runToEnd(binary, c.arguments);
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.files, c.files);
  }
}

#if VANDRIC_HAS_JSON
// The report records the forbidden orders as given, repeats kept, and the
// leading elements in value order, whatever order they came in.
TEST(ElementOptionsE2e, TheJsonReportRecordsTheChoiceAsGiven) {
  const std::vector<std::string> arguments = {"/G[12]", "/FO6",        "/FO6",
                                              "/OS[7]", "/OS[5]",      "/FE[1]",
                                              "/OFX",   "/OFS[s.txt]", "--json=j.json"};
  SCOPED_TRACE(shown(arguments));
  const Outcome got = runToEnd(binary, arguments);
  ASSERT_EQ(got.exitCode, 0);
  ASSERT_EQ(got.files.count("j.json"), 1u);
  const std::string head =
      "{\n"
      "  \"program\": \"Vandric\",\n"
      "  \"version\": \"" VANDRIC_VERSION
      "\",\n"
      "  \"group\": {\n"
      "    \"moduli\": [\n"
      "      12\n"
      "    ],\n"
      "    \"order\": 12,\n"
      "    \"availableElements\": 8\n"
      "  },\n"
      "  \"settings\": {\n"
      "    \"arguments\": [\n"
      "      \"/G[12]\",\n"
      "      \"/FO6\",\n"
      "      \"/FO6\",\n"
      "      \"/OS[7]\",\n"
      "      \"/OS[5]\",\n"
      "      \"/FE[1]\",\n"
      "      \"/OFX\",\n"
      "      \"/OFS[s.txt]\",\n"
      "      \"--json=j.json\"\n"
      "    ],\n"
      "    \"lowerBound\": 1,\n"
      "    \"upperBound\": 0,\n"
      "    \"forbiddenOrders\": [\n"
      "      6,\n"
      "      6\n"
      "    ],\n"
      "    \"requiredElements\": [],\n"
      "    \"leadingElements\": [\n"
      "      \"5\",\n"
      "      \"7\"\n"
      "    ],\n"
      "    \"orderBounds\": {},\n";
  EXPECT_EQ(got.files.at("j.json").substr(0, head.size()), head);
}
#endif

// A checkpoint's identity is a count of (label, value) texts, each text its
// length in eight bytes, least significant first, then its bytes.
std::string encodedText(const std::string& text) {
  std::string bytes;
  auto size = static_cast<std::uint64_t>(text.size());
  for (int i = 0; i < 8; ++i, size >>= 8) bytes += static_cast<char>(size & 0xff);
  return bytes + text;
}

// The lines of the run's options in the checkpoint's identity, byte for
// byte as the checkpoints written so far hold them, so that those still
// resume: the forbidden orders each once in ascending order, the forbidden
// elements each once in value order (reduced; zero, and the elements of a
// forbidden order, left out), the leading elements in value order.
TEST(ElementOptionsE2e, TheCheckpointIdentityRecordsTheChoiceAsCheckpointsHeldIt) {
  const std::vector<std::string> arguments = {
      "/G[12]", "/OFX",   "/FO6",   "/FO6",   "/OS[7]", "/OS[5]", "/FE[1]", "/FE[13]",
      "/FE[4]", "/FE[6]", "/FE[0]", "/FE[2]", "/RE[3]", "/BU7",   "/O",     "--checkpoint=c.ckpt"};
  SCOPED_TRACE(shown(arguments));
  const Outcome got = runToEnd(binary, arguments);
  ASSERT_EQ(got.exitCode, 0) << got.err;
  ASSERT_EQ(got.files.count("c.ckpt"), 1u);
  const std::vector<std::pair<std::string, std::string>> lines = {{"group", "12"},
                                                                  {"forbidden orders", "6"},
                                                                  {"forbidden elements", "1, 4, 6"},
                                                                  {"required elements", "3"},
                                                                  {"leading elements", "5, 7"},
                                                                  {"order bounds", "none"},
                                                                  {"lower length bound", "1"},
                                                                  {"upper length bound", "7"},
                                                                  {"order classes", "on"},
                                                                  {"multiplicity classes", "off"},
                                                                  {"cross numbers", "off"}};
  std::string block;
  for (const auto& [label, value] : lines) block += encodedText(label) + encodedText(value);
  EXPECT_NE(got.files.at("c.ckpt").find(block), std::string::npos)
      << "the identity's lines of the options, in this order";

  // The same run resumes from it; one forbidden element fewer does not, and
  // says which.
  ScratchDir scratch;
  const std::string file = (scratch.path() / "c.ckpt").string();
  auto resumed = [&](std::vector<std::string> options) {
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << got.files.at("c.ckpt");
    }
    options.back() = "--resume=" + file;
    return runToEnd(binary, options);
  };
  const Outcome same = resumed(arguments);
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(same.files.at("12{Stats}.txt"), got.files.at("12{Stats}.txt"));
  std::vector<std::string> other = arguments;
  other.erase(other.begin() + 8);  // "/FE[4]"
  const Outcome refused = resumed(other);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("(its forbidden elements: 1, 4, 6; this run's: 1, 6)"),
            std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace vandric::e2e
