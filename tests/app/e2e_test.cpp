// End-to-end tests: the built program is run as a user runs it, and every
// byte it writes (standard output, standard error, each file it creates) and
// its exit status are compared with the expected text.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/help_text.h"
#include "support/run_binary.h"
#include "support/sanitizers.h"
#include "support/small_file_system.h"

namespace vandric::e2e {
namespace {

const std::string binary = VANDRIC_BINARY;

std::string golden(const std::string& name) {
  return readWholeFile(std::filesystem::path(VANDRIC_GOLDEN_DIR) / name);
}

const std::string& usage() {
  static const std::string text = golden("usage.txt");
  return text;
}

// What standard error holds after a command-line error: the reason, an empty
// line, the usage text and one more empty line.
std::string commandLineError(const std::string& reason) {
  return reason + "\n\n" + usage() + "\n";
}

std::string runError(const std::string& reason) {
  return "An error occured.  Reason: " + reason + "\n";
}

std::string shown(const std::vector<std::string>& arguments) {
  std::string text = "arguments:";
  for (const std::string& a : arguments) text += " '" + a + "'";
  return text;
}

std::vector<std::string> namesOf(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, content] : files) names.push_back(name);
  return names;
}

struct Expected {
  int exitCode = 0;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;
};

void expectOutcome(const Outcome& got, const Expected& want) {
  EXPECT_EQ(got.killedBy, 0) << "killed by signal " << got.killedBy;
  EXPECT_EQ(got.exitCode, want.exitCode);
  EXPECT_EQ(got.out, want.out) << "standard output";
  EXPECT_EQ(got.err, want.err) << "standard error";
  EXPECT_EQ(namesOf(got.files), namesOf(want.files)) << "files created";
  for (const auto& [name, content] : want.files) {
    const auto it = got.files.find(name);
    if (it != got.files.end()) {
      EXPECT_EQ(it->second, content) << "file '" << name << "'";
    }
  }
}

void expectRun(const std::vector<std::string>& arguments, const Expected& want) {
  SCOPED_TRACE(shown(arguments));
  expectOutcome(runToEnd(binary, arguments), want);
}

// ---------------------------------------------------------------------------
// Expected texts of the small runs.

const std::string z3Sequences =
    "1 + 2\n"
    "1 + 1 + 1\n"
    "2 + 2 + 2\n";

const std::string z3Report =
    "----------Statistics----------\n"
    "3 total sequences found\n"
    "Length 2: 1 total sequences\n"
    "Length 3: 2 total sequences\n"
    "\n"
    "\n"
    "0 branches pruned\n"
    "0 minimal zero sequences ignored\n";

const std::string z4RunLengthSequences =
    "1 + 3\n"
    "1^2 + 2\n"
    "1^4\n"
    "2^2\n"
    "2 + 3^2\n"
    "3^4\n";

const std::string z4Report =
    "----------Statistics----------\n"
    "6 total sequences found\n"
    "Length 2: 2 total sequences\n"
    "Length 3: 2 total sequences\n"
    "Length 4: 2 total sequences\n"
    "\n"
    "\n"
    "0 branches pruned\n"
    "0 minimal zero sequences ignored\n";

// The fourteen atoms of Z_5 in the order of the depth-first search.
const std::string z5Sequences =
    "1 + 4\n"
    "1 + 1 + 3\n"
    "1 + 1 + 1 + 2\n"
    "1 + 1 + 1 + 1 + 1\n"
    "1 + 2 + 2\n"
    "1 + 3 + 3 + 3\n"
    "2 + 3\n"
    "2 + 2 + 2 + 4\n"
    "2 + 2 + 2 + 2 + 2\n"
    "2 + 4 + 4\n"
    "3 + 3 + 4\n"
    "3 + 3 + 3 + 3 + 3\n"
    "3 + 4 + 4 + 4\n"
    "4 + 4 + 4 + 4 + 4\n";

// With depth 1 the console holds back 1 + 2 + 2, 1 + 3 + 3 + 3, 2 + 4 + 4 and
// 3 + 4 + 4 + 4: each keeps the first term of the line shown before it and is
// no longer than that line.
const std::string z5DepthOneConsole =
    "1 + 4\n"
    "1 + 1 + 3\n"
    "1 + 1 + 1 + 2\n"
    "1 + 1 + 1 + 1 + 1\n"
    "2 + 3\n"
    "2 + 2 + 2 + 4\n"
    "2 + 2 + 2 + 2 + 2\n"
    "3 + 3 + 4\n"
    "3 + 3 + 3 + 3 + 3\n"
    "4 + 4 + 4 + 4 + 4\n";

const std::string z5Summary =
    "Group: 5\n"
    "Order of group: 5\n"
    "Number of available sequence elements: 4\n"
    "No input file specified.  Calculating...\n"
    "Sending sequence output to 5.txt\n"
    "Sending statistics output to 5{Stats}.txt\n"
    "Display Format: Standard Format\n";

const std::string z5Report =
    "----------Statistics----------\n"
    "14 total sequences found\n"
    "Length 2: 2 total sequences\n"
    "Length 3: 4 total sequences\n"
    "Length 4: 4 total sequences\n"
    "Length 5: 4 total sequences\n"
    "\n"
    "\n"
    "0 branches pruned\n"
    "0 minimal zero sequences ignored\n";

Expected z4OrdersAndMultiplicities() {
  return {0,
          golden("z4_orders_multiplicities.stdout.txt"),
          "",
          {{"4.txt", golden("z4_orders_multiplicities.sequences.txt")},
           {"4{Stats}.txt", golden("z4_orders_multiplicities.stats.txt")}}};
}

Expected z5WithDisplay(const std::string& console) {
  return {
      0, z5Summary + console + z5Report, "", {{"5.txt", z5Sequences}, {"5{Stats}.txt", z5Report}}};
}

struct RunCase {
  const char* name;
  std::vector<std::string> arguments;
  Expected want;
};

const std::string z3CrossReport =
    "----------Statistics----------\n"
    "3 total sequences found\n"
    "Length 2: 1 total sequences\n"
    "Length 3: 2 total sequences\n"
    "\n"
    "----------Cross Number Statistics----------\n"
    "2/3\t1 element\n"
    "1\t2 elements\n"
    "2 distinct cross numbers.\n"
    "Largest cross number: 1\t(K*(G) = 1)\n"
    "Smallest cross number: 2/3\n"
    "Little cross number k(G): 2/3\n"
    "\n"
    "\n"
    "0 branches pruned\n"
    "0 minimal zero sequences ignored\n";

TEST(E2eRunTest, SuccessfulRunsWriteExactlyTheirOutput) {
  const std::vector<RunCase> cases = {
      {"Z_4 with order and multiplicity classes",
       {"/G[4]", "/O", "/M"},
       z4OrdersAndMultiplicities()},
      // "/O" is the one option besides "/G" that may come first.
      {"orders option before the group", {"/O", "/G[4]", "/M"}, z4OrdersAndMultiplicities()},
      {"run-length format",
       {"/G[4]", "/F1"},
       {0,
        "Group: 4\n"
        "Order of group: 4\n"
        "Number of available sequence elements: 3\n"
        "No input file specified.  Calculating...\n"
        "Sending sequence output to 4.txt\n"
        "Sending statistics output to 4{Stats}.txt\n"
        "Display Format: Run Length Encoded (i.e. Multiplicity Format)\n" +
            z4Report,
        "",
        {{"4.txt", z4RunLengthSequences}, {"4{Stats}.txt", z4Report}}}},
      {"display every sequence", {"/G[5]", "/D"}, z5WithDisplay(z5Sequences)},
      {"display depth 1", {"/G[5]", "/D1"}, z5WithDisplay(z5DepthOneConsole)},
      {"display depth 2 shows all", {"/G[5]", "/D2"}, z5WithDisplay(z5Sequences)},
      {"sequence output off",
       {"/G[3]", "/OFX"},
       {0,
        "Group: 3\n"
        "Order of group: 3\n"
        "Number of available sequence elements: 2\n"
        "No input file specified.  Calculating...\n"
        "Sending statistics output to 3{Stats}.txt\n"
        "Display Format: Standard Format\n" +
            z3Report,
        "",
        {{"3{Stats}.txt", z3Report}}}},
      {"file names over several arguments",
       {"/G[3]", "/OF[my", "seqs.txt]", "/OFS[my", "stats.txt]"},
       {0,
        "Group: 3\n"
        "Order of group: 3\n"
        "Number of available sequence elements: 2\n"
        "No input file specified.  Calculating...\n"
        "Sending sequence output to my seqs.txt\n"
        "Sending statistics output to my stats.txt\n"
        "Display Format: Standard Format\n" +
            z3Report,
        "",
        {{"my seqs.txt", z3Sequences}, {"my stats.txt", z3Report}}}},
      // Cross numbers: a field on every line, and a section after the
      // tables; over Z_3, K*(G) = 1/3 + 2/3 and k(G) = 2/3.
      {"input file is only named, cross numbers computed",
       {"/G[3]", "/IF[in", "put.txt]", "/C"},
       {0,
        "Group: 3\n"
        "Order of group: 3\n"
        "Number of available sequence elements: 2\n"
        "Using input file in put.txt\n"
        "Sending sequence output to 3.txt\n"
        "Sending statistics output to 3{Stats}.txt\n"
        "Display Format: Standard Format\n"
        "Display: Cross Numbers\n" +
            z3CrossReport,
        "",
        {{"3.txt", "1 + 2\t2/3\n1 + 1 + 1\t1\n2 + 2 + 2\t1\n"}, {"3{Stats}.txt", z3CrossReport}}}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c.arguments, c.want);
  }
}

TEST(E2eRunTest, DirectSumNamesItsFilesWithABlank) {
  const Outcome got = runToEnd(binary, {"/G[2", "4]", "/M", "/O"});
  const std::string summary =
      "Group: 2 4\n"
      "Order of group: 8\n"
      "Number of available sequence elements: 7\n"
      "No input file specified.  Calculating...\n"
      "Sending sequence output to 2 4.txt\n"
      "Sending statistics output to 2 4{Stats}.txt\n"
      "Display Format: Standard Format\n"
      "Display: Multiplicities, Orders\n";
  EXPECT_EQ(got.exitCode, 0);
  EXPECT_EQ(got.err, "");
  ASSERT_EQ(namesOf(got.files), (std::vector<std::string>{"2 4.txt", "2 4{Stats}.txt"}));
  ASSERT_EQ(got.out.substr(0, summary.size()), summary);
  const std::string report = got.out.substr(summary.size());
  EXPECT_EQ(report.rfind("----------Statistics----------\n38 total sequences found\n", 0), 0u)
      << report;
  EXPECT_EQ(got.files.at("2 4{Stats}.txt"), report);

  const std::string& sequences = got.files.at("2 4.txt");
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < sequences.size();) {
    const std::size_t end = sequences.find('\n', from);
    ASSERT_NE(end, std::string::npos) << "unterminated last line";
    lines.push_back(sequences.substr(from, end - from));
    from = end + 1;
  }
  ASSERT_EQ(lines.size(), 38u);
  for (const std::string& line : lines) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
  }
  EXPECT_EQ(lines.front(), "0,1 + 0,3\t(4:2)\tab");
  EXPECT_EQ(lines.back(), "1,3 + 1,3 + 1,3 + 1,3\t(4:4)\ta^4");
}

// ---------------------------------------------------------------------------
// Command-line errors: the reason and the usage text on standard error,
// nothing on standard output, no file, exit status 2.

struct ErrorCase {
  std::vector<std::string> arguments;
  std::string reason;
  std::string warnings = "";  // the warning lines before the error, if any
};

TEST(E2eCommandLineErrorTest, ReasonAndUsageOnlyAndExitTwo) {
  const std::string brackets = " option.  [] delimeters not found.";
  const std::vector<ErrorCase> cases = {
      // No argument at all: an empty reason, so the text opens with two
      // empty lines.
      {{}, ""},
      {{"hello"},
       "No group specified from command line!",
       "warning: \"hello\" is no option; ignored\n"},
      {{"/O"}, "No group specified from command line!"},
      {{"/g[5]"},
       "No group specified from command line!",
       "warning: \"/g[5]\" is no option; ignored\n"},
      // A long option the program does not know is refused with the one
      // it most likely means; one of a value refuses it missing or empty.
      {{"--helpx"}, "Unknown option \"--helpx\": use --help."},
      {{"hello", "/G[5]", "--threads=4"},
       "Unknown option \"--threads=4\": use /T4.",
       "warning: \"hello\" is no option; ignored\n"},
      {{"/G[5]", "--foo"}, "Unknown option \"--foo\"."},
      {{"/G[5]", "/OFX", "--json"}, "--json needs a value: --json=FILE or --json FILE."},
      {{"/G[5]", "--plot", "/OFX"}, "--plot needs a value: --plot=FILE or --plot FILE."},
      {{"/G[5]", "/OFX", "--json="},
       "--json needs a value, not an empty one: --json=FILE or --json FILE."},
      {{"/G[5]", "/OFX", "--checkpoint", ""},
       "--checkpoint needs a value, not an empty one: --checkpoint=FILE or --checkpoint FILE."},
      {{"/G[5]", "--progress=yes"}, "--progress takes no value: \"--progress=yes\"."},
      {{"/M", "/G[5]"}, "Error in Multiplicity Option!  No group specified yet!"},
      // Refused for the missing group before its value is looked at.
      {{"/BLx", "/G[5]"}, "Error in Lower Bound Option!  No group specified yet!"},
      {{"/OS[1]", "/G[5]"}, "Error in Require Element Option!  No group specified yet!"},
      {{"/OFX", "/G[5]"}, "Error in Sequence File Option!  No group specified yet!"},
      {{"/OFS[a]", "/G[5]"}, "Error in Stats File Option!  No group specified yet!"},

      {{"/G[5]", "/BL"}, "Error parsing /BL option.  No lower bound specified."},
      {{"/G[5]", "/BU"}, "Error parsing /BU option.  No upper bound specified."},
      {{"/G[5]", "/FO"}, "Error parsing /FO option.  No order specified."},
      {{"/G[5]", "/F"}, "Error parsing /F option.  No format option specified."},
      {{"/G[5]", "/F2"}, "Error parsing /F option.  Invalid format option specified."},
      {{"/G[5]", "/OB[2]"}, "Error parsing /OB option.  Invalid parameters to argument"},
      {{"/G[5]", "/OB[2,3,4]"}, "Error parsing /OB option.  Invalid parameters to argument"},
      {{"/G"}, "Error parsing /G" + brackets},
      {{"/G", "[2 4]"}, "Error parsing /G" + brackets},
      {{"/Gx[2]"}, "Error parsing /G" + brackets},
      {{"/G[2"}, "Error parsing /G" + brackets},
      {{"/G[5]", "/OFXY"}, "Error parsing /OF" + brackets},
      {{"/G[5]", "/OFS"}, "Error parsing /OFS" + brackets},
      {{"/G[5]", "/IF"}, "Error parsing /IF" + brackets},
      {{"/G[5]", "/FE5"}, "Error parsing /FE" + brackets},
      {{"/G[5]", "/OS5"}, "Error parsing /RE" + brackets},

      {{"/G[2", "3]"}, "Error with group specification [2 3].  Program requires m{n} | m{n+1}."},
      {{"/G[2 4 6]"}, "Error with group specification [2 4 6].  Program requires m{n} | m{n+1}."},
      {{"/G[5]", "/FE[1,2]"}, "Mismatch in required element and group size!"},
      {{"/G[2 4]", "/RE[1]"}, "Mismatch in required element and group size!"},
      {{"/G[2 4]", "/OS[1,2,3]"}, "Mismatch in required element and group size!"},

      // Values that hold no usable integer.
      {{"/G[5]", "/BLx"}, "Error parsing /BL option.  \"x\" is not an integer."},
      {{"/G[5]", "/FOq"}, "Error parsing /FO option.  \"q\" is not an integer."},
      {{"/G[5]", "/Dz"}, "Error parsing /D option.  \"z\" is not an integer."},
      {{"/G[5]", "/BU4294967296"}, "Error parsing /BU option.  \"4294967296\" is out of range."},
      {{"/G[5]", "/OB[2,,3]"}, "Error parsing /OB option.  The list \"2,,3\" has an empty entry."},
      {{"/G[5]", "/FE[]"}, "Error parsing /FE option.  The list \"\" has an empty entry."},
      {{"/G[5]", "/RE[x]"}, "Error parsing /RE option.  \"x\" is not an integer."},
      {{"/G[2  4]"}, "Error parsing /G option.  The list \"2  4\" has an empty entry."},
      {{"/G[x]"}, "Error parsing /G option.  \"x\" is not an integer."},
      {{"/G[0]"}, "Error with group specification [0].  Every modulus must be at least 1."},
      {{"/G[2 -4]"}, "Error with group specification [2 -4].  Every modulus must be at least 1."},
      {{"/G[8192 8192]"},
       "Error with group specification [8192 8192].  The group has more than 16777216 elements, "
       "too many to hold in memory."},

      // The index is of cyclic groups, however their moduli are written.
      {{"/G[2 4]", "--index"},
       "The index (--index) is defined here for cyclic groups only; Z_2+Z_4 has rank 2."},
      {{"--index", "/G[1 3 3 3]", "/OFX"},
       "The index (--index) is defined here for cyclic groups only; Z_3+Z_3+Z_3 has rank 3."},

      // A bad option after a valid group: no summary and no file either.
      {{"/G[5]", "/O", "/F2", "/M"}, "Error parsing /F option.  Invalid format option specified."},
  };
  for (const ErrorCase& c : cases) {
    expectRun(c.arguments, {2, "", c.warnings + commandLineError(c.reason), {}});
  }
}

// What the command line holds but the run ignores gets one warning line on
// standard error each; the run is otherwise the run without it, byte for
// byte, and --no-warnings keeps the lines back.
TEST(E2eRunTest, IgnoredArgumentsAndCharactersAreWarnedOf) {
  using Arguments = std::vector<std::string>;
  const struct {
    Arguments typed;
    Arguments meant;
    std::string warnings;
  } cases[] = {
      {{"/G[4,4]", "/OFX"}, {"/G[4]", "/OFX"}, "warning: \"/G[4,4]\": ignored \",4\"\n"},
      {{"/G[4.5]", "/OFX"}, {"/G[4]", "/OFX"}, "warning: \"/G[4.5]\": ignored \".5\"\n"},
      {{"/G[2", "4x]", "/OFX"}, {"/G[2 4]", "/OFX"}, "warning: \"/G[2 4x]\": ignored \"x\"\n"},
      {{"/G[6]", "/BL3x", "/OFX"},
       {"/G[6]", "/BL3", "/OFX"},
       "warning: \"/BL3x\": ignored \"x\"\n"},
      {{"/G[6]", "/FE[1x]", "/RE[2y]"},
       {"/G[6]", "/FE[1]", "/RE[2]"},
       "warning: \"/FE[1x]\": ignored \"x\"\nwarning: \"/RE[2y]\": ignored \"y\"\n"},
      {{"/G[6]", "/OB[6,2z]", "/T2t", "/OFX"},
       {"/G[6]", "/OB[6,2]", "/T2", "/OFX"},
       "warning: \"/OB[6,2z]\": ignored \"z\"\nwarning: \"/T2t\": ignored \"t\"\n"},
      {{"/G[6]", "/X", "/order", "--", "/OFX"},
       {"/G[6]", "/OFX"},
       "warning: \"/X\" is no option; ignored\nwarning: \"/order\" is no option; "
       "ignored\nwarning: \"--\" is no option; ignored\n"},
      // What a slash option leaves unread after its name, its one
      // character or its "]".
      {{"/G[6]", "/Order", "/Oops", "/OFX"},
       {"/G[6]", "/O", "/OFX"},
       "warning: \"/Order\": ignored \"rder\"\nwarning: \"/Oops\": ignored \"ops\"\n"},
      {{"/G[6]", "/Ctest", "/CX", "/OFX"},
       {"/G[6]", "/C", "/OFX"},
       "warning: \"/Ctest\": ignored \"test\"\nwarning: \"/CX\": ignored \"X\"\n"},
      {{"/G[6]x", "/F1x", "/OB[6,2z]w"},
       {"/G[6]", "/F1", "/OB[6,2]"},
       "warning: \"/G[6]x\": ignored \"x\"\nwarning: \"/F1x\": ignored \"x\"\nwarning: "
       "\"/OB[6,2z]w\": ignored \"z\", \"w\"\n"},
      {{"/G[6]", "/OF[a.txt]z", "/OFS[b.txt]q", "/RE[2]b"},
       {"/G[6]", "/OF[a.txt]", "/OFS[b.txt]", "/RE[2]"},
       "warning: \"/OF[a.txt]z\": ignored \"z\"\nwarning: \"/OFS[b.txt]q\": ignored "
       "\"q\"\nwarning: \"/RE[2]b\": ignored \"b\"\n"},
      // The long options the program knows are no typos.
      {{"/G[6]", "--plain-search", "/OFX"}, {"/G[6]", "/OFX"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    const Outcome typed = runToEnd(VANDRIC_BINARY, c.typed);
    const Outcome meant = runToEnd(VANDRIC_BINARY, c.meant);
    EXPECT_EQ(typed.exitCode, 0);
    EXPECT_EQ(typed.err, c.warnings);
    EXPECT_EQ(meant.err, "");
    EXPECT_EQ(typed.out, meant.out);
    EXPECT_EQ(typed.files, meant.files);
    Arguments quiet = c.typed;
    quiet.push_back("--no-warnings");
    EXPECT_EQ(runToEnd(VANDRIC_BINARY, quiet).err, "");
  }
}

// "--help" and "--version", or "-h" and "-V", act wherever they stand and do
// nothing else; the help is the list of every option, not the usage text
// that command-line errors carry.
TEST(E2eRunTest, HelpAndVersionPrintOnStandardOutputOnly) {
  const std::string version = std::string("Vandric ") + VANDRIC_VERSION + "\n";
  ASSERT_NE(helpText(), usage());
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--help"}, helpText()},
      {{"/G[5]", "/O", "--help"}, helpText()},
      {{"/BL", "--help"}, helpText()},
      {{"-h"}, helpText()},
      {{"/G[5]", "/F2", "-h", "--json"}, helpText()},
      {{"--version"}, version},
      {{"/G[4]", "/M", "--version"}, version},
      {{"/F2", "--version"}, version},
      {{"-V"}, version},
      {{"/G[4]", "/X", "-V"}, version},
  };
  for (const auto& [arguments, out] : cases) expectRun(arguments, {0, out, "", {}});
}

// A long option's value follows "=" or stands apart as the next argument:
// either way the run writes the same files ("--json z.json" and the like
// once were warned of and wrote nothing). The JSON file differs only in
// the arguments it repeats and the time the run took.
TEST(E2eRunTest, LongOptionValuesAfterAnEqualsSignOrApartWriteTheSameFiles) {
  const auto withoutArgumentsAndTime = [](const std::string& json) {
    std::string kept;
    bool inArguments = false;
    for (std::size_t from = 0; from < json.size();) {
      const std::size_t end = std::min(json.find('\n', from), json.size());
      const std::string line = json.substr(from, end - from);
      if (line.find("\"arguments\": [") != std::string::npos) inArguments = true;
      if (!inArguments && line.find("\"wallSeconds\"") == std::string::npos) kept += line + "\n";
      if (inArguments && line.find_first_not_of(' ') == line.find(']')) inArguments = false;
      from = end + 1;
    }
    return kept;
  };
  const std::vector<std::string> run = {"/G[6]", "/OFX", "/O"};
  std::vector<std::string> joined = run;
  std::vector<std::string> apart = run;
  for (const auto& [option, file] : {std::pair{"--json", "z.json"},
                                     {"--plot", "z.svg"},
                                     {"--checkpoint", "z.ckpt"},
                                     {"--checkpoint-interval", "5"},
                                     {"--output-cap", "4K"}}) {
    joined.push_back(std::string(option) + "=" + file);
    apart.insert(apart.end(), {option, file});
  }
  Outcome byJoined = runToEnd(binary, joined);
  Outcome byApart = runToEnd(binary, apart);
  EXPECT_EQ(byApart.exitCode, 0);
  EXPECT_EQ(byApart.err, "");
  EXPECT_EQ(byApart.out, byJoined.out);
  EXPECT_EQ(namesOf(byApart.files),
            (std::vector<std::string>{"6{Stats}.txt", "z.ckpt", "z.json", "z.svg"}));
  ASSERT_EQ(namesOf(byJoined.files), namesOf(byApart.files));
  for (Outcome* outcome : {&byJoined, &byApart})
    outcome->files["z.json"] = withoutArgumentsAndTime(outcome->files["z.json"]);
  EXPECT_NE(byApart.files["z.json"].find("\"orderClasses\": true"), std::string::npos);
  EXPECT_EQ(byApart.files, byJoined.files);
}

// ---------------------------------------------------------------------------
// Files that cannot be written: the failure is reported and the exit status
// is 1; what could be written stays written.

TEST(E2eOutputFaultTest, UnwritableFilesAreReported) {
  const std::string noEntry = std::strerror(ENOENT);
  const std::string noSpace = std::strerror(ENOSPC);
  const auto summaryOf5 = [](const std::string& sequenceFile, const std::string& statsFile) {
    return "Group: 5\n"
           "Order of group: 5\n"
           "Number of available sequence elements: 4\n"
           "No input file specified.  Calculating...\n"
           "Sending sequence output to " +
           sequenceFile +
           "\n"
           "Sending statistics output to " +
           statsFile +
           "\n"
           "Display Format: Standard Format\n";
  };
  const std::vector<RunCase> cases = {
      // Found before the search: no search, no report, no statistics file.
      {"sequence file cannot be opened",
       {"/G[5]", "/OF[nodir/x.txt]"},
       {1,
        summaryOf5("nodir/x.txt", "5{Stats}.txt"),
        runError("Cannot open sequence file \"nodir/x.txt\": " + noEntry),
        {}}},
      // Found before the search too (see output_preflight_e2e_test.cpp for
      // the other files): no sequence file, no report.
      {"statistics file cannot be opened",
       {"/G[5]", "/OFS[nodir/s.txt]"},
       {1,
        summaryOf5("5.txt", "nodir/s.txt"),
        runError("Cannot open statistics file \"nodir/s.txt\": " + noEntry),
        {}}},
      // Small enough to fail only when the file is closed.
      {"short sequence output to a full device",
       {"/G[5]", "/OF[/dev/full]"},
       {1,
        summaryOf5("/dev/full", "5{Stats}.txt"),
        runError("Cannot write sequence file \"/dev/full\": " + noSpace),
        {}}},
      // More than a mebibyte of lines: fails while the search is running.
      {"long sequence output to a full device",
       {"/G[26]", "/OF[/dev/full]"},
       {1,
        "Group: 26\n"
        "Order of group: 26\n"
        "Number of available sequence elements: 25\n"
        "No input file specified.  Calculating...\n"
        "Sending sequence output to /dev/full\n"
        "Sending statistics output to 26{Stats}.txt\n"
        "Display Format: Standard Format\n",
        runError("Cannot write sequence file \"/dev/full\": " + noSpace),
        {}}},
      {"statistics to a full device",
       {"/G[5]", "/OFS[/dev/full]"},
       {1,
        summaryOf5("5.txt", "/dev/full") + z5Report,
        runError("Cannot write statistics file \"/dev/full\": " + noSpace),
        {{"5.txt", z5Sequences}}}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(c.arguments, c.want);
  }
}

// A search that cannot fit in memory is refused before it allocates: the
// summary, the error, exit 1, no file, and little memory spent on the way.
TEST(E2eOutputFaultTest, HugeSearchesAreRefusedBeforeTheyAllocate) {
  const auto summary = [](const std::string& name, const std::string& order,
                          const std::string& sequenceFile) {
    return "Group: " + name + "\nOrder of group: " + order +
           "\nNumber of available sequence elements: " + std::to_string(std::stoll(order) - 1) +
           "\nNo input file specified.  Calculating...\n" +
           (sequenceFile.empty() ? "" : "Sending sequence output to " + sequenceFile + "\n") +
           "Sending statistics output to " + name +
           "{Stats}.txt\nDisplay Format: Standard Format\n";
  };
  const struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"/G[4096 4096]", "/OFX"}, summary("4096 4096", "16777216", "")},
      {{"/G[16777216]", "/OFX"}, summary("16777216", "16777216", "")},
      {{"/G[2 2048 4096]", "/OFX"}, summary("2 2048 4096", "16777216", "")},
      {{"/G[1000000]"}, summary("1000000", "1000000", "1000000.txt")},
      {{"/G[1000000]", "/D"}, summary("1000000", "1000000", "1000000.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    BinaryRun run(VANDRIC_BINARY, c.arguments);
    run.wait();
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_EQ(run.out(), c.out);
    EXPECT_EQ(run.err(), runError("Not enough memory."));
    EXPECT_TRUE(run.createdFiles().empty());
    EXPECT_LT(run.peakResidentKib(), 1024 * 1024) << "KiB at the peak";
  }
}

// A disk that fills while a file is written: the file is cut back to whole
// lines, the start of what a complete run writes, and the message says how
// many it holds.
TEST(E2eOutputFaultTest, FullDiskLeavesTheFirstWholeLines) {
  const struct {
    const char* what;
    const char* size;  // of the file system, well below the file's size
    std::vector<std::string> arguments;
    const char* option;  // names the file
    const char* fileName;
  } cases[] = {
      {"sequence file", "2m", {"/G[30]", "/O", "/M"}, "/OF", "30.txt"},
      // The report goes out in one write when the file is closed.
      {"statistics file", "64k", {"/G[30]", "/O", "/M", "/OFX"}, "/OFS", "30{Stats}.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmallFileSystem disk(c.size);
    if (!disk.problem().empty()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.problem();

    const Outcome complete = runToEnd(binary, c.arguments);
    ASSERT_EQ(complete.exitCode, 0);
    ASSERT_EQ(complete.files.count(c.fileName), 1u);
    const std::string& full = complete.files.at(c.fileName);

    const std::string path = (disk.path() / c.fileName).string();
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(std::string(c.option) + "[" + path + "]");
    BinaryRun run(binary, arguments);
    run.wait();
    const std::string got = readWholeFile(path);

    EXPECT_EQ(run.killedBy(), 0);
    EXPECT_EQ(run.exitCode(), 1);
    const auto lines = std::count(got.begin(), got.end(), '\n');
    EXPECT_EQ(run.err(), runError("Cannot write " + std::string(c.what) + " \"" + path +
                                  "\": " + std::strerror(ENOSPC) + " (the file holds the first " +
                                  std::to_string(lines) + " whole lines)"));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), '\n') << "the file ends inside a line";
    EXPECT_LT(got.size(), full.size()) << "the disk did not fill";
    EXPECT_TRUE(full.compare(0, got.size(), got) == 0)
        << "the " << got.size() << " bytes left are not the start of the complete file";
  }
}

// Counting by orbits and the plain search of the whole tree print and write
// the same bytes; --plain-search is skipped by the option parser.
TEST(E2eRunTest, PlainSearchSwitchChangesNoByte) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/G[36]", "/OFX"},
                                                    {"/G[2 2 6]", "/OFX", "/BL3", "/T2"},
                                                    {"/G[3 3 3]", "/OFX", "/FO3", "/C"},
                                                    {"/G[40]", "/OFX", "/BU6", "/F1", "/T1"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const Outcome byOrbits = runToEnd(VANDRIC_BINARY, arguments);
    std::vector<std::string> plainArguments = arguments;
    plainArguments.insert(plainArguments.begin() + 1, "--plain-search");
    const Outcome plain = runToEnd(VANDRIC_BINARY, plainArguments);
    EXPECT_EQ(byOrbits.exitCode, 0);
    EXPECT_EQ(byOrbits.out, plain.out);
    EXPECT_EQ(byOrbits.err, plain.err);
    EXPECT_EQ(byOrbits.files, plain.files);
  }
}

// ---------------------------------------------------------------------------
// Thread counts: every count gives the bytes of the single-threaded run.

TEST(E2eParallelTest, ThreadCountChangesNoByte) {
  for (const std::string threads : {"/T1", "/T2", "/T3", "/T8", "/T", "/T0"}) {
    SCOPED_TRACE(threads);
    expectRun({"/G[4]", "/O", "/M", threads}, z4OrdersAndMultiplicities());
    expectRun({"/G[5]", "/D1", threads}, z5WithDisplay(z5DepthOneConsole));
  }
  // Like "/O", "/T" needs no group.
  expectRun({"/T3", "/G[4]", "/O", "/M"}, z4OrdersAndMultiplicities());
}

TEST(E2eParallelTest, LargerRunIsTheSameForEveryThreadCount) {
  // Long enough that the work is split among the threads, with the display
  // rule and both class tables in play.
  const std::vector<std::string> common = {"/G[26]", "/O", "/M", "/D3"};
  const auto withThreads = [&](const std::string& t) {
    std::vector<std::string> arguments = common;
    arguments.push_back(t);
    return arguments;
  };
  const Outcome single = runToEnd(binary, withThreads("/T1"));
  ASSERT_EQ(single.exitCode, 0);
  ASSERT_EQ(namesOf(single.files), (std::vector<std::string>{"26.txt", "26{Stats}.txt"}));
  for (const std::string threads : {"/T2", "/T3", "/T8", "/T"}) {
    SCOPED_TRACE(threads);
    expectRun(withThreads(threads), {single.exitCode, single.out, single.err, single.files});
  }
  // Threads working ahead wait at once when the output may hold one byte
  // ahead of its turn.
  std::vector<std::string> capped = withThreads("/T8");
  capped.push_back("--output-cap=1");
  expectRun(capped, {single.exitCode, single.out, single.err, single.files});
}

// Where the system makes fewer threads than asked for, the search runs on
// those it made: an address space that holds the stacks of only some of 15
// threads, from 20 to 200 MiB. A run either gives the one-thread output or,
// where the last stack left too little for the rest, says it ran out of
// memory; it never ends by a signal, as it did when a thread could not be
// made. The JSON file tells how many searched.
TEST(E2eParallelTest, ThreadsTheSystemCannotMakeLeaveTheOthersToSearch) {
  if (builtWithSanitizers)
    GTEST_SKIP() << "the sanitizers reserve more address space than these limits";
  const Outcome single = runToEnd(binary, {"/G[20]", "/OFX", "/T1"});
  ASSERT_EQ(single.exitCode, 0);
  int fewer = 0;
  for (int mib = 20; mib <= 200; mib += 6) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    // A shell sets the limits and then becomes the program.
    const Outcome limited = runToEnd(
        "/bin/sh",
        {"-c",
         "ulimit -s 8192 && ulimit -v " + std::to_string(mib * 1024) + " && exec \"$0\" \"$@\"",
         binary, "/G[20]", "/OFX", "/T15", "--json=run.json", "--no-warnings"});
    EXPECT_EQ(limited.killedBy, 0);
    if (limited.exitCode != 0) {
      EXPECT_EQ(limited.exitCode, 1);
      EXPECT_EQ(limited.err, runError("Not enough memory."));
      continue;
    }
    EXPECT_EQ(limited.out, single.out);
    EXPECT_EQ(limited.err, single.err);
    ASSERT_EQ(limited.files.count("run.json"), 1U);
    EXPECT_EQ(limited.files.at("20{Stats}.txt"), single.files.at("20{Stats}.txt"));
    const std::string& json = limited.files.at("run.json");
    const std::size_t at = json.find("\"threads\": ");
    ASSERT_NE(at, std::string::npos);
    const int threads = std::stoi(json.substr(at + 11));
    EXPECT_GE(threads, 1);
    if (threads < 15) ++fewer;
  }
  EXPECT_GT(fewer, 0) << "no limit left fewer threads than asked for";
}

// ---------------------------------------------------------------------------
// Memory that runs out. Class runs under an address-space limit that each
// needed more than at the parent of this test's commit: each ends as it does
// without the limit, or says that memory ran out (exit 1) with only whole
// lines, the first of the complete output, on standard output and in its
// files; none ends by a signal. The Z_60 rows on 2 and 4 threads ended with
// "terminate called" (SIGABRT) in every trial then: the class merge failed
// to allocate on a thread of its own, or on this one while its other
// threads still ran. The Z_40 rows write sequence lines as memory runs out
// (on 4 threads the run mostly completes).

bool endsWithWholeLine(const std::string& text) {
  return text.empty() || text.back() == '\n';
}

TEST(E2eMemoryTest, ClassRunsUnderAnAddressSpaceLimitEndAsWithoutOrSayMemoryRanOut) {
  if (builtWithSanitizers)
    GTEST_SKIP() << "the sanitizers reserve more address space than these limits";
  using Arguments = std::vector<std::string>;
  struct Row {
    Arguments arguments;
    const char* threads;
    rlim_t mib;
  };
  const Arguments z60 = {"/G[60]", "/OFX", "/O", "/M"};
  const Arguments z48 = {"/G[48]", "/OFX", "/O"};
  const Arguments z40Lines = {"/G[40]", "/O", "/M"};
  // Each limit is below the address space the run takes without one (at
  // the parent commit, in MiB: 1311, 1871, 956, 2388, 491 and 1677).
  const Row rows[] = {
      {z60, "/T2", 600},   {z60, "/T4", 800},      {z48, "/T4", 400},
      {z48, "/T15", 1000}, {z40Lines, "/T4", 300}, {z40Lines, "/T15", 150},
  };
  // Each command's output without a limit, on 4 threads (the bytes are
  // those of any thread count).
  std::map<Arguments, Outcome> unlimited;
  for (const Row& row : rows) {
    Arguments arguments = row.arguments;
    arguments.push_back(row.threads);
    SCOPED_TRACE(shown(arguments) + " within " + std::to_string(row.mib) + " MiB");
    auto known = unlimited.find(row.arguments);
    if (known == unlimited.end()) {
      Arguments onFour = row.arguments;
      onFour.push_back("/T4");
      known = unlimited.emplace(row.arguments, runToEnd(binary, onFour)).first;
      ASSERT_EQ(known->second.exitCode, 0) << known->second.err;
    }
    const Outcome& whole = known->second;
    const Outcome limited = runToEnd(binary, arguments, row.mib << 20);
    EXPECT_EQ(limited.killedBy, 0) << "killed by signal " << limited.killedBy;
    if (limited.exitCode == 0) {
      // Compared whole but told briefly: sequence files run to megabytes.
      EXPECT_TRUE(limited.out == whole.out) << "standard output differs";
      EXPECT_EQ(limited.err, whole.err);
      EXPECT_EQ(namesOf(limited.files), namesOf(whole.files));
      for (const auto& [name, bytes] : whole.files)
        EXPECT_TRUE(limited.files.count(name) != 0 && limited.files.at(name) == bytes)
            << name << " differs";
      continue;
    }
    EXPECT_EQ(limited.exitCode, 1);
    EXPECT_EQ(limited.err, runError("Not enough memory."));
    EXPECT_TRUE(endsWithWholeLine(limited.out) &&
                whole.out.compare(0, limited.out.size(), limited.out) == 0)
        << "standard output is not the first lines of the whole run's";
    for (const auto& [name, bytes] : limited.files) {
      const auto reference = whole.files.find(name);
      ASSERT_TRUE(reference != whole.files.end()) << name << " is no file of the whole run";
      EXPECT_TRUE(endsWithWholeLine(bytes) &&
                  reference->second.compare(0, bytes.size(), bytes) == 0)
          << name << " is not the first lines of the whole run's";
    }
  }
}

// The output cap: bytes, or KiB, MiB or GiB with K, M or G, above 0 and up to
// 1T however it is written; anything else is refused before the run starts.
TEST(E2eParallelTest, OutputCapsUpTo1TAreTakenAndOthersRefused) {
  const Outcome plain = runToEnd(binary, {"/G[6]", "/OFX"});
  ASSERT_EQ(plain.exitCode, 0);
  for (const std::string cap : {"1", "4096", "4K", "4M", "1024G", "1099511627776"}) {
    SCOPED_TRACE(cap);
    const Outcome capped = runToEnd(binary, {"/G[6]", "/OFX", "--output-cap=" + cap});
    EXPECT_EQ(capped.exitCode, 0) << capped.err;
    EXPECT_EQ(capped.out, plain.out);
  }
  for (const std::string cap : {"0", "K", "4X", "4k", "1025G", "1099511627777", "-1"}) {
    SCOPED_TRACE(cap);
    const Outcome refused = runToEnd(binary, {"/G[6]", "/OFX", "--output-cap=" + cap});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "--output-cap=" + cap +
                  ": the cap must be a number of bytes above 0, or of KiB, MiB or GiB with K, M or "
                  "G after it, up to 1T.\n");
  }
}

TEST(E2eParallelTest, MalformedThreadCountsAreRefused) {
  expectRun({"/G[5]", "/T-1"},
            {2,
             "",
             commandLineError("Error parsing /T option.  \"-1\" is negative; the thread count must "
                              "be 0 (every core) or more."),
             {}});
  expectRun({"/G[5]", "/Tx"},
            {2, "", commandLineError("Error parsing /T option.  \"x\" is not an integer."), {}});
}

// ---------------------------------------------------------------------------
// Interrupts. A run is stopped by a signal as soon as its sequence file holds
// something; the file must then hold exactly the first lines of the complete
// output, ending with a whole line. (Trials at random moments on many
// threads are in interrupt_test.cpp.)

// Z_50 on two threads writes 790 MB of lines for many seconds, and the
// signal comes with the first megabyte: the run cannot have ended. (Z_44,
// of a second, had ended before the signal on a busy machine.)
constexpr const char* interruptedGroup = "/G[50]";
const std::string z50Summary =
    "Group: 50\n"
    "Order of group: 50\n"
    "Number of available sequence elements: 49\n"
    "No input file specified.  Calculating...\n"
    "Sending sequence output to 50.txt\n"
    "Sending statistics output to 50{Stats}.txt\n"
    "Display Format: Standard Format\n";

class E2eParallelInterruptTest : public ::testing::TestWithParam<int> {
 protected:
  // The complete sequence file, made once by an uninterrupted run.
  static void SetUpTestSuite() {
    reference_ = std::make_unique<BinaryRun>(binary, std::vector<std::string>{interruptedGroup});
    reference_->wait();
  }
  static void TearDownTestSuite() { reference_.reset(); }

  static std::unique_ptr<BinaryRun> reference_;
};

std::unique_ptr<BinaryRun> E2eParallelInterruptTest::reference_;

bool isPrefixOfFile(const std::string& text, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(text.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return static_cast<std::size_t>(in.gcount()) == text.size() && head == text;
}

TEST_P(E2eParallelInterruptTest, SequenceFileHoldsWholeLeadingLines) {
  ASSERT_EQ(reference_->exitCode(), 0);
  ASSERT_EQ(reference_->err(), "");
  const std::filesystem::path full = reference_->workDir() / "50.txt";

  const int signal = GetParam();
  BinaryRun run(binary, {interruptedGroup, "/T2"});
  const std::filesystem::path partial = run.workDir() / "50.txt";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code ec;
  while (!(std::filesystem::exists(partial, ec) && std::filesystem::file_size(partial, ec) > 0)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no sequence output appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.sendSignal(signal);
  run.wait();

  ASSERT_EQ(run.killedBy(), 0) << "killed by signal " << run.killedBy();
  ASSERT_NE(run.exitCode(), 0) << "the run ended before the signal; use a larger group";
  EXPECT_EQ(run.exitCode(), 128 + signal);
  EXPECT_EQ(run.out(), z50Summary);
  // Standard error says how far the run got, and nothing else.
  const std::string told = std::string("Interrupted by ") +
                           (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                           " before the search was complete: ";
  const std::string err = run.err();
  EXPECT_EQ(err.substr(0, told.size()), told);
  EXPECT_TRUE(err.size() > told.size() && err.find('\n') == err.size() - 1 &&
              err.find(" atoms counted so far (a partial count).\n") ==
                  err.find_first_not_of("0123456789", told.size()))
      << err;
  EXPECT_EQ(run.createdFiles(), std::vector<std::string>{"50.txt"});

  const std::string got = run.file("50.txt");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), '\n') << "the file ends inside a line";
  EXPECT_LT(got.size(), std::filesystem::file_size(full));
  EXPECT_TRUE(isPrefixOfFile(got, full))
      << "the " << got.size() << " bytes written are not the start of the complete output";
}

INSTANTIATE_TEST_SUITE_P(Signals, E2eParallelInterruptTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(param.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
}  // namespace vandric::e2e
