#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "base/exception.h"
#include "cli/command_line.h"
#include "cli/option_table.h"
#include "config/settings.h"
#include "group/element.h"
#include "runtime/run_search.h"

namespace vandric {
namespace {

using Arguments = std::vector<std::string>;

// The bar keeps argument borders visible in a failure message: a list split over two arguments
// shows as /G[2 | 4], unlike the single argument /G[2 4].
std::string joined(const Arguments& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " | ") + a;
  return out;
}

// Texts of the elements in the run's element order.
std::string elementTexts(const Settings& s, std::vector<Element> elements) {
  const Group& g = s.group();
  const ElementChoice& c = s.elements();
  std::sort(elements.begin(), elements.end(), [&c](Element a, Element b) { return c.less(a, b); });
  std::string out;
  for (Element e : elements) out += (out.empty() ? "" : " ") + g.text(e);
  return out;
}

// The settings in one line: the group with its available elements in element
// order, then every field that differs from its default. Comparing the whole
// line also catches a handler that touches something it should not.
std::string describe(const Settings& s) {
  std::ostringstream out;
  if (s.hasGroup()) {
    out << "G=" << s.group().name();
    const Group& g = s.group();
    const ElementChoice& c = s.elements();
    if (c.availableCount() <= 12) {
      std::vector<Element> available;
      for (Element e = 0; e < g.elementCount(); ++e)
        if (c.isAvailable(e)) available.push_back(e);
      out << " avail=" << elementTexts(s, available);
    } else {
      out << " avail=#" << c.availableCount();
    }
  }
  if (!s.requiredElements.empty())
    out << " req=" << elementTexts(s, {s.requiredElements.begin(), s.requiredElements.end()});
  if (!s.elements().forbiddenOrders().empty()) {
    out << " fo=";
    for (std::int32_t o : s.elements().forbiddenOrders()) out << o << ';';
  }
  if (!s.orderBounds.empty()) {
    out << " ob=";
    for (const auto& [n, m] : s.orderBounds) out << n << ':' << m << ';';
  }
  if (s.lowerBound != 1) out << " lb=" << s.lowerBound;
  if (s.upperBound != 0) out << " ub=" << s.upperBound;
  if (s.screenDisplay) out << " D=" << s.displayDepth;
  if (s.blockAlgorithm) out << " B=" << s.blockSize;
  if (s.format != OutputFormat::Standard) out << " F=" << static_cast<int>(s.format);
  if (s.crossNumbers) out << " C";
  if (s.orderClassStatistics) out << " O";
  if (s.multiplicityClassStatistics) out << " M";
  if (s.threads != 0) out << " T=" << s.threads;
  if (!s.inputFile.empty()) out << " IF=\"" << s.inputFile << '"';
  if (!s.sequenceFile.empty()) out << " OF=\"" << s.sequenceFile << '"';
  if (!s.sequenceOutput) out << " out=off";
  if (!s.statsFile.empty()) out << " OFS=\"" << s.statsFile << '"';
  const RunRequest& r = s.request;
  if (r.help) out << " help";
  if (r.version) out << " version";
  if (r.plainSearch) out << " plain";
  if (r.invariants) out << " invariants";
  if (r.index) out << " index";
  if (!r.warningsShown) out << " quiet";
  if (r.progress.has_value()) out << " progress=" << (*r.progress ? "on" : "off");
  for (const auto& [name, value] : {std::pair{"json", &r.jsonFile},
                                    {"plot", &r.plotFile},
                                    {"plotSize", &r.plotSize},
                                    {"checkpoint", &r.checkpointFile},
                                    {"resume", &r.resumeFile},
                                    {"interval", &r.checkpointInterval},
                                    {"cap", &r.outputCap},
                                    {"memory", &r.memory}})
    if (!value->empty()) out << ' ' << name << "=\"" << *value << '"';
  std::string text = out.str();
  return text.empty() || text[0] != ' ' ? text : text.substr(1);
}

// The reason of the CommandLineException that parsing raises, or a marker.
std::string reasonOf(const Arguments& args) {
  Settings settings;
  try {
    parseCommandLine(args, settings);
  } catch (const CommandLineException& e) {
    return e.reason;
  } catch (const Exception& e) {
    // Another kind of exception, or no exception, yields a text in angle brackets. No expected
    // reason starts that way, so such an outcome cannot pass for the right error, and the failure
    // message shows what happened instead.
    return "<other exception: " + e.message() + ">";
  }
  return "<accepted: " + describe(settings) + ">";
}

struct ErrorCase {
  Arguments args;
  std::string reason;
};

void expectReasons(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    // A failed expectation does not end the loop, so one run reports the mismatches of the whole
    // table.
    EXPECT_EQ(reasonOf(c.args), c.reason) << "arguments: " << joined(c.args);
  }
}

// The group is looked for before the value is read: /FO without a number and /BLx report the
// missing group, not the bad value. A group given later does not help, as /M before /G[5] shows.
// /OS is reported under the name of Require Element.
TEST(ParseErrors, OptionsBeforeTheGroupAreRefusedWhateverFollowsTheirName) {
  const std::string tail = " Option!  No group specified yet!";
  expectReasons({
      {{"/FO2"}, "Error in Forbid Order" + tail},
      {{"/FO"}, "Error in Forbid Order" + tail},
      {{"/OB[2,3]"}, "Error in Order Bound" + tail},
      {{"/OS[1]"}, "Error in Require Element" + tail},
      {{"/FE[1]"}, "Error in Forbid Element" + tail},
      {{"/RE"}, "Error in Require Element" + tail},
      {{"/IF[a]"}, "Error in Input File" + tail},
      {{"/OFS[a]"}, "Error in Stats File" + tail},
      {{"/OFX"}, "Error in Sequence File" + tail},
      {{"/C"}, "Error in Cross Number" + tail},
      {{"/M", "/G[5]"}, "Error in Multiplicity" + tail},
      {{"/Fx"}, "Error in Sequence Format" + tail},
      {{"/D3"}, "Error in Screen Display" + tail},
      {{"/BLx"}, "Error in Lower Bound" + tail},
      {{"/BU3"}, "Error in Upper Bound" + tail},
      {{"/B"}, "Error in Block Algorithm" + tail},
      // "/O" and "/T" need no group, so the error comes from the option after.
      {{"/O", "/T2", "/C"}, "Error in Cross Number" + tail},
  });
}

TEST(ParseErrors, MissingOrMalformedValues) {
  // Puts a valid group in front, so that the error can come only from the argument under test.
  const auto in6 = [](std::string arg) { return Arguments{"/G[6]", std::move(arg)}; };
  // /OB takes exactly two numbers, and an element takes as many coordinates as the group has
  // moduli: one for [6], two for [2 4]. The message about that mismatch is the same for /FE, /RE
  // and /OS. For /F a letter and an unknown digit get the same reason, unlike the numeric options.
  expectReasons({
      {in6("/FO"), "Error parsing /FO option.  No order specified."},
      {in6("/OB[2]"), "Error parsing /OB option.  Invalid parameters to argument"},
      {in6("/OB[2,3,4]"), "Error parsing /OB option.  Invalid parameters to argument"},
      {in6("/BL"), "Error parsing /BL option.  No lower bound specified."},
      {in6("/BU"), "Error parsing /BU option.  No upper bound specified."},
      {in6("/F"), "Error parsing /F option.  No format option specified."},
      {in6("/F2"), "Error parsing /F option.  Invalid format option specified."},
      {in6("/Fx"), "Error parsing /F option.  Invalid format option specified."},
      {in6("/FE[1,2]"), "Mismatch in required element and group size!"},
      {{"/G[2 4]", "/RE[1]"}, "Mismatch in required element and group size!"},
      {{"/G[2 4]", "/OS[1,2,3]"}, "Mismatch in required element and group size!"},
  });
}

TEST(ParseErrors, BracketDelimitersNameTheOptionAndRequireElementForLeading) {
  const std::string tail = " option.  [] delimeters not found.";
  // The opening bracket must follow the option name directly within the same argument, so /G with
  // [2 4] as the next argument and /Gx[2] both fail. The closing one may come in a later argument,
  // and the error arises when the arguments run out. /OFXY is not taken for /OFX; it is handled as
  // /OF and then lacks its brackets.
  expectReasons({
      {{"/G[2"}, "Error parsing /G" + tail},
      {{"/G", "[2 4]"}, "Error parsing /G" + tail},
      {{"/Gx[2]"}, "Error parsing /G" + tail},
      {{"/G[5]", "/G[2", "4"}, "Error parsing /G" + tail},
      {{"/G[6]", "/OS[1"}, "Error parsing /RE" + tail},
      {{"/G[6]", "/OS1]"}, "Error parsing /RE" + tail},
      {{"/G[6]", "/FE5"}, "Error parsing /FE" + tail},
      {{"/G[6]", "/RE"}, "Error parsing /RE" + tail},
      {{"/G[6]", "/OB2,3]"}, "Error parsing /OB" + tail},
      {{"/G[6]", "/IF"}, "Error parsing /IF" + tail},
      {{"/G[6]", "/OFS"}, "Error parsing /OFS" + tail},
      {{"/G[6]", "/OF"}, "Error parsing /OF" + tail},
      {{"/G[6]", "/OFXY"}, "Error parsing /OF" + tail},
  });
}

TEST(ParseErrors, GroupSpecification) {
  // The quoted specification is the list after its arguments have been joined with a space, so
  // /G[2 and 3] are reported as [2 3].
  const auto group = [](const std::string& text, const std::string& why) {
    return "Error with group specification [" + text + "].  " + why;
  };
  // Each modulus has to divide the next one: in 2 4 6 the first step holds, but 4 does not divide
  // 6.
  const std::string chain = "Program requires m{n} | m{n+1}.";
  const std::string belowOne = "Every modulus must be at least 1.";
  // The last case passes the divisibility test and fails on size alone: 4096 times 8192 is
  // 33554432, twice the limit of 16777216.
  expectReasons({
      {{"/G[2 4 6]"}, group("2 4 6", chain)},
      {{"/G[2", "3]"}, group("2 3", chain)},
      {{"/G[4 2]"}, group("4 2", chain)},
      // Below 1 is refused before the chain test, which would divide by zero
      // for [0 3] and would pass -4 after 2.
      {{"/G[0]"}, group("0", belowOne)},
      {{"/G[0 3]"}, group("0 3", belowOne)},
      {{"/G[2 -4]"}, group("2 -4", belowOne)},
      {{"/G[3 2 0]"}, group("3 2 0", belowOne)},
      {{"/G[4096 8192]"},
       group("4096 8192",
             "The group has more than 16777216 elements, too many to hold in memory.")},
  });
}

TEST(ParseErrors, ValuesWithoutAReadableInteger) {
  const auto in6 = [](std::string arg) { return Arguments{"/G[6]", std::move(arg)}; };
  // The second part quotes the text that failed: the single entry for a bad number, the whole list
  // for an empty entry.
  const auto parsing = [](const std::string& option, const std::string& what) {
    return "Error parsing " + option + " option.  " + what;
  };
  // Blanks before a number are skipped and text after it is ignored, which is why " 2147483648x"
  // is quoted as 2147483648. A sign must touch its digits, so "- 7" is no integer. The limits are
  // those of a signed 32-bit integer, tested one step outside at each end. Lists split at commas
  // for /OB and at single spaces for /G, so two spaces in a row, or one before the bracket, make
  // an empty entry.
  expectReasons({
      {in6("/BLx"), parsing("/BL", "\"x\" is not an integer.")},
      {in6("/BL "), parsing("/BL", "\" \" is not an integer.")},
      {in6("/BL- 7"), parsing("/BL", "\"- 7\" is not an integer.")},
      {in6("/BU+"), parsing("/BU", "\"+\" is not an integer.")},
      {in6("/FOq"), parsing("/FO", "\"q\" is not an integer.")},
      {in6("/Dx"), parsing("/D", "\"x\" is not an integer.")},
      {in6("/Bx"), parsing("/B", "\"x\" is not an integer.")},
      {in6("/BL99999999999"), parsing("/BL", "\"99999999999\" is out of range.")},
      {in6("/BL 2147483648x"), parsing("/BL", "\"2147483648\" is out of range.")},
      {in6("/BU-2147483649"), parsing("/BU", "\"-2147483649\" is out of range.")},
      {in6("/OB[2,,3]"), parsing("/OB", "The list \"2,,3\" has an empty entry.")},
      {in6("/OB[2,]"), parsing("/OB", "The list \"2,\" has an empty entry.")},
      {in6("/OB[]"), parsing("/OB", "The list \"\" has an empty entry.")},
      {in6("/OB[2,x]"), parsing("/OB", "\"x\" is not an integer.")},
      {in6("/FE[a]"), parsing("/FE", "\"a\" is not an integer.")},
      {in6("/RE[99999999999]"), parsing("/RE", "\"99999999999\" is out of range.")},
      {in6("/OS[a]"), parsing("/RE", "\"a\" is not an integer.")},
      {{"/G[]"}, parsing("/G", "The list \"\" has an empty entry.")},
      {{"/G[2  4]"}, parsing("/G", "The list \"2  4\" has an empty entry.")},
      {{"/G[2 x]"}, parsing("/G", "\"x\" is not an integer.")},
      {{"/G[5 ]"}, parsing("/G", "The list \"5 \" has an empty entry.")},
      // The arguments a list takes up are not options: "/D" is a list piece.
      {{"/G[2", "/D", "4]"}, parsing("/G", "\"/D\" is not an integer.")},
      {{"/T-1"},
       parsing("/T", "\"-1\" is negative; the thread count must be 0 (every core) or more.")},
      {{"/Tx"}, parsing("/T", "\"x\" is not an integer.")},
      {{"/T99999999999"}, parsing("/T", "\"99999999999\" is out of range.")},
  });
}

TEST(ParseErrors, TheFirstErrorStopsParsing) {
  Settings settings;
  // The options before the error stay in force and those after it are not reached: the group is
  // still Z_6, without the multiplicity switch of /M and not replaced by Z_5.
  EXPECT_THROW(parseCommandLine({"/G[6]", "/BL", "/M", "/G[5]"}, settings), CommandLineException);
  EXPECT_EQ(describe(settings), "G=6 avail=1 2 3 4 5");
}

// A refused option leaves the record and the group as they were.
TEST(ParseErrors, ARefusedOptionChangesNothing) {
  // Several of these fail late, after a part that is valid by itself: /OB[2,x] has a good order
  // and /G[6 x] a good first modulus. Nothing of that part may be stored.
  const Arguments failing = {"/FOx",    "/OB[2,x]", "/OB[2]",  "/OS[1,2]", "/OS[x]",
                             "/RE[1",   "/FE[1",    "/G[2 3]", "/G[0]",    "/G[4096 8192]",
                             "/G[6 x]", "/Dx",      "/Bx",     "/BLx",     "/BU",
                             "/T-1",    "/F2",      "/OFXY",   "/IF",      "/OFS[a"};
  for (const std::string& arg : failing) {
    Settings settings;
    // Starts from values that differ from the defaults, so that a handler which resets a field
    // before it fails is noticed as well as one that writes a new value.
    parseCommandLine({"/G[6]", "/RE[2]", "/FE[1]", "/D2", "/T3", "/OF[a]"}, settings);
    const std::string before = describe(settings);
    // The description would be the same for a group built anew with equal contents; comparing
    // addresses also notices a replaced object.
    const Group* group = &settings.group();
    // Parsing again works on top of the existing settings and does not begin from an empty record,
    // so the earlier options are still there to be compared.
    EXPECT_THROW(parseCommandLine({arg}, settings), CommandLineException) << arg;
    EXPECT_EQ(describe(settings), before) << arg;
    EXPECT_EQ(&settings.group(), group) << arg;
  }
}

struct AcceptedCase {
  Arguments args;
  std::string settings;
};

void expectSettings(const std::vector<AcceptedCase>& cases) {
  for (const AcceptedCase& c : cases) {
    Settings settings;
    try {
      parseCommandLine(c.args, settings);
    } catch (const Exception& e) {
      ADD_FAILURE() << "arguments: " << joined(c.args) << "\nraised: " << e.message();
      // After an exception the settings may be half filled, so comparing them would only add a
      // second, misleading failure.
      continue;
    }
    EXPECT_EQ(describe(settings), c.settings) << "arguments: " << joined(c.args);
  }
}

TEST(ParseAccepted, GroupOption) {
  // Zero is not listed as available, so Z_6 shows 1 to 5 and the trivial group shows nothing.
  // Moduli are separated by spaces: in [2,4] the number ends at the comma and the group is Z_2.
  // Text after the closing bracket is ignored. In the last case order 2 takes 2 out of Z_4, just
  // as it had taken 3 out of Z_6.
  expectSettings({
      {{"/G[6]"}, "G=6 avail=1 2 3 4 5"},
      {{"/G[2", "4]"}, "G=2 4 avail=0,1 0,2 0,3 1,0 1,1 1,2 1,3"},
      {{"/G[2 4 8]"}, "G=2 4 8 avail=#63"},
      {{"/G[2,4]"}, "G=2 avail=1"},
      {{"/G[3 3]"}, "G=3 3 avail=0,1 0,2 1,0 1,1 1,2 2,0 2,1 2,2"},
      {{"/G[5]x"}, "G=5 avail=1 2 3 4"},
      {{"/G[+5]"}, "G=5 avail=1 2 3 4"},
      {{"/G[1]"}, "G=1 avail="},
      {{"/G[6]", "/G[5]"}, "G=5 avail=1 2 3 4"},
      // A later group starts without the old group's required elements, but a
      // forbidden order applies to it.
      {{"/G[6]", "/RE[2]", "/FO2", "/G[4]"}, "G=4 avail=1 3 fo=2;"},
  });
}

TEST(ParseAccepted, DispatchAndPrefixes) {
  // Names are matched by case and as prefixes, and an argument that matches none is passed over
  // without an error. Longer names win over shorter ones: /FO2 is a forbidden order and not /F
  // with the value O2, and /OFS is not read as /OF. For switches such as /O and /M the rest of the
  // argument has no effect.
  expectSettings({
      {{"/g[5]"}, ""},
      {{"hello", "/G[5]", "hello", "/O"}, "G=5 avail=1 2 3 4 O"},
      {{"/O", "/G[5]"}, "G=5 avail=1 2 3 4 O"},
      {{"/G[2", "4]", "/M"}, "G=2 4 avail=0,1 0,2 0,3 1,0 1,1 1,2 1,3 M"},
      {{"/G[5]", "/Orders"}, "G=5 avail=1 2 3 4 O"},
      {{"/G[5]", "/Mx", "/Cy"}, "G=5 avail=1 2 3 4 C M"},
      {{"/G[6]", "/F0"}, "G=6 avail=1 2 3 4 5"},
      {{"/G[6]", "/FO2"}, "G=6 avail=1 2 4 5 fo=2;"},
      {{"/G[5]", "/OFS[s.txt]"}, "G=5 avail=1 2 3 4 OFS=\"s.txt\""},
      {{"/G[5]", "/BL3"}, "G=5 avail=1 2 3 4 lb=3"},
      {{"/G[5]", "/BU3"}, "G=5 avail=1 2 3 4 ub=3"},
      // Arguments inside a list are not read as options.
      {{"/G[5]", "/OF[a", "/M]", "/C"}, "G=5 avail=1 2 3 4 C OF=\"a /M\""},
  });
}

TEST(ParseAccepted, OutputOptions) {
  // Takes the list by value and puts the group at its front, since these options are refused
  // without one.
  const auto in5 = [](Arguments more) {
    more.insert(more.begin(), "/G[5]");
    return more;
  };
  const std::string z5 = "G=5 avail=1 2 3 4";
  // /F looks at the first character of its value, so /F10 equals /F1. A negative depth becomes 0,
  // and a bare /D keeps the depth set earlier. A file name ends at the first closing bracket. /OFX
  // drops a name given before it, but a name given after it is stored without turning the output
  // on again.
  expectSettings({
      {in5({"/F1"}), z5 + " F=1"},
      {in5({"/F10"}), z5 + " F=1"},
      {in5({"/F1", "/F0"}), z5},
      {in5({"/D"}), z5 + " D=0"},
      {in5({"/D3"}), z5 + " D=3"},
      {in5({"/D-2"}), z5 + " D=0"},
      {in5({"/D3", "/D"}), z5 + " D=3"},
      {in5({"/OF[out]put.txt]"}), z5 + " OF=\"out\""},
      {in5({"/OF[a", "b]"}), z5 + " OF=\"a b\""},
      {in5({"/OF[my", "seqs.txt]"}), z5 + " OF=\"my seqs.txt\""},
      {in5({"/OF[]"}), z5},
      {in5({"/OFX"}), z5 + " out=off"},
      {in5({"/OFx"}), z5 + " out=off"},
      {in5({"/OF[b.txt]", "/OFX"}), z5 + " out=off"},
      {in5({"/OFX", "/OF[a.txt]"}), z5 + " OF=\"a.txt\" out=off"},
      {in5({"/IF[in", "put.txt]"}), z5 + " IF=\"in put.txt\""},
      {in5({"/C"}), z5 + " C"},
  });
}

TEST(ParseAccepted, RestrictionOptions) {
  const auto in6 = [](Arguments more) {
    more.insert(more.begin(), "/G[6]");
    return more;
  };
  const std::string z6 = "G=6 avail=";
  const std::string z2z4 = "G=2 4 avail=0,1 0,2 0,3 1,0 1,1 1,2 1,3";
  // Coordinates are reduced by their modulus: in Z_6 both 11 and -1 mean 5, and 6 means zero,
  // whose ban changes nothing visible. /FO3 removes 2 and 4, the elements of order 3, while /FO7
  // is recorded though no element has that order. A second /OB for the same order replaces the
  // first. /OS moves its element to the front without requiring it. Bounds are accepted over the
  // full signed 32-bit range, including negative values.
  expectSettings({
      {in6({"/FE[5]"}), z6 + "1 2 3 4"},
      {in6({"/FE[11]"}), z6 + "1 2 3 4"},
      {in6({"/FE[-1]"}), z6 + "1 2 3 4"},
      {in6({"/FE[6]"}), z6 + "1 2 3 4 5"},
      {in6({"/FO2"}), z6 + "1 2 4 5 fo=2;"},
      {in6({"/FO3", "/FO3"}), z6 + "1 3 5 fo=3;3;"},
      {in6({"/FO7"}), z6 + "1 2 3 4 5 fo=7;"},
      {in6({"/OB[2,3]"}), z6 + "1 2 3 4 5 ob=2:3;"},
      {in6({"/OB[2,3]", "/OB[2,5]", "/OB[-1,0]"}), z6 + "1 2 3 4 5 ob=-1:0;2:5;"},
      {in6({"/RE[2]", "/RE[8]"}), z6 + "1 2 3 4 5 req=2"},
      {in6({"/OS[4]"}), z6 + "4 1 2 3 5"},
      // The required set stays ordered across the mark: 4 now precedes 1.
      {in6({"/RE[4]", "/RE[1]", "/OS[4]", "/RE[1]"}), z6 + "4 1 2 3 5 req=4 1"},
      {in6({"/BL0"}), z6 + "1 2 3 4 5 lb=0"},
      {in6({"/BL-1"}), z6 + "1 2 3 4 5 lb=-1"},
      {in6({"/BL+7"}), z6 + "1 2 3 4 5 lb=7"},
      {in6({"/BL7x"}), z6 + "1 2 3 4 5 lb=7"},
      {in6({"/BL 7"}), z6 + "1 2 3 4 5 lb=7"},
      {in6({"/BL12abc"}), z6 + "1 2 3 4 5 lb=12"},
      {in6({"/BL-2147483648"}), z6 + "1 2 3 4 5 lb=-2147483648"},
      {in6({"/BU2147483647"}), z6 + "1 2 3 4 5 ub=2147483647"},
      {in6({"/B"}), z6 + "1 2 3 4 5 B=6"},
      {in6({"/B4"}), z6 + "1 2 3 4 5 B=4"},
      {{"/G[2 4]", "/RE[1,3]"}, z2z4 + " req=1,3"},
      {{"/G[2 4]", "/RE[1,", "3]"}, z2z4 + " req=1,3"},
      {{"/G[2 4]", "/RE[-1,7]"}, z2z4 + " req=1,3"},
  });
}

// The element options record what they were given and leave the group as
// its moduli build it: an equal group, freshly built, is what a later
// reader of the group sees.
TEST(ParseAccepted, ElementOptionsAreRecordedAndLeaveTheGroupAsBuilt) {
  const struct {
    Arguments args;
    std::vector<std::int32_t> moduli;  // of the last group
    std::vector<std::int32_t> forbiddenOrders;
    std::string forbiddenElements, leadingElements, available;
  } cases[] = {
      {{"/G[6]", "/FE[5]", "/FO2", "/OS[4]", "/FE[-1]", "/OS[2]"}, {6}, {2}, "5", "2 4", "2 4 1"},
      {{"/G[2 4]", "/FO4", "/FE[1,3]", "/OS[0,1]", "/FE[3,-1]", "/FE[0,2]"},
       {2, 4},
       {4},
       "0,2 1,3",
       "0,1",
       "1,0 1,2"},
      // A later group keeps the forbidden orders and nothing else.
      {{"/G[6]", "/FE[1]", "/OS[1]", "/FO3", "/G[12]", "/FE[7]"},
       {12},
       {3},
       "7",
       "",
       "1 2 3 5 6 9 10 11"},
      {{"/G[6]", "/FO3", "/FO3", "/FE[0]", "/FE[6]", "/OS[0]"}, {6}, {3, 3}, "0", "0", "1 3 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    Settings settings;
    parseCommandLine(c.args, settings);
    EXPECT_TRUE(settings.group() == Group(c.moduli)) << "the group is as its moduli build it";
    const ElementChoice& elements = settings.elements();
    EXPECT_EQ(elements.forbiddenOrders(), c.forbiddenOrders);
    EXPECT_EQ(elementTexts(settings, {elements.forbiddenElements().begin(),
                                      elements.forbiddenElements().end()}),
              c.forbiddenElements);
    std::string leading;
    for (Element e : elements.leadingElements())
      leading += (leading.empty() ? "" : " ") + settings.group().text(e);
    EXPECT_EQ(leading, c.leadingElements);
    std::vector<Element> available;
    for (Element e = 0; e < settings.group().elementCount(); ++e)
      if (elements.isAvailable(e)) available.push_back(e);
    EXPECT_EQ(elementTexts(settings, available), c.available);
  }
}

TEST(ParseAccepted, Threads) {
  // No group is needed here. Unlike a bare /D, a bare /T does not keep the earlier value: it sets
  // the count back to 0, the default, which describe leaves out.
  expectSettings({
      {{"/T3"}, "T=3"},
      {{"/T 4"}, "T=4"},
      {{"/T3", "/T"}, ""},
      {{"/T3", "/T0"}, ""},
      {{"/G[5]", "/T8x"}, "G=5 avail=1 2 3 4 T=8"},
      {{"/G[5]", "/B2", "/T2"}, "G=5 avail=1 2 3 4 B=2 T=2"},
  });
}

// Above 4 threads per core the search runs on 4 per core, and the /T option
// that asked for more is warned of; up to that, neither. The settings keep
// the count as given.
TEST(ParseAccepted, ThreadsAboveTheCapAreWarnedOf) {
  const int cap = threadsPerCore * availableCores();
  const struct {
    std::int32_t asked;
    int runs;
  } cases[] = {{0, availableCores()}, {1, 1},       {cap, cap},
               {cap + 1, cap},        {99999, cap}, {2147483647, cap}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const std::string option = "/T" + std::to_string(c.asked);
    Settings settings;
    parseCommandLine({"/G[5]", option}, settings);
    EXPECT_EQ(settings.threads, c.asked);
    EXPECT_EQ(searchThreads(c.asked), c.runs);
    const std::vector<std::string> warned =
        c.runs < c.asked ? std::vector<std::string>{"warning: \"" + option +
                                                    "\": more than 4 threads per core the process "
                                                    "may run on (" +
                                                    std::to_string(availableCores()) +
                                                    (availableCores() == 1 ? " core" : " cores") +
                                                    "); the search runs on " + std::to_string(cap)}
                         : std::vector<std::string>{};
    EXPECT_EQ(settings.request.warnings, warned);
  }
}

// Every character an option leaves unread gets a warning in the style of
// "/BL3x": after a name of no value ("/Order", "/CX"), after the one
// character of /F, after the "]" of a list, along with what the list's
// integers leave; a blank rest is none. The settings are those of the option
// written right.
TEST(ParseAccepted, WhatAnOptionLeavesUnreadIsWarnedOf) {
  const struct {
    Arguments typed;
    Arguments meant;
    std::vector<std::string> warnings;
  } cases[] = {
      {{"/G[6]", "/Order"}, {"/G[6]", "/O"}, {"warning: \"/Order\": ignored \"rder\""}},
      {{"/Oops", "/G[6]"}, {"/O", "/G[6]"}, {"warning: \"/Oops\": ignored \"ops\""}},
      {{"/G[6]", "/Ctest", "/CX"},
       {"/G[6]", "/C"},
       {"warning: \"/Ctest\": ignored \"test\"", "warning: \"/CX\": ignored \"X\""}},
      {{"/G[6]", "/Mx"}, {"/G[6]", "/M"}, {"warning: \"/Mx\": ignored \"x\""}},
      {{"/G[6]", "/F10"}, {"/G[6]", "/F1"}, {"warning: \"/F10\": ignored \"0\""}},
      {{"/G[6]x"}, {"/G[6]"}, {"warning: \"/G[6]x\": ignored \"x\""}},
      {{"/G[2", "4x]y"}, {"/G[2 4]"}, {"warning: \"/G[2 4x]y\": ignored \"x\", \"y\""}},
      {{"/G[6]", "/OB[6,2z]w"},
       {"/G[6]", "/OB[6,2]"},
       {"warning: \"/OB[6,2z]w\": ignored \"z\", \"w\""}},
      {{"/G[6]", "/FE[1]a", "/RE[2]b", "/OS[3]c"},
       {"/G[6]", "/FE[1]", "/RE[2]", "/OS[3]"},
       {"warning: \"/FE[1]a\": ignored \"a\"", "warning: \"/RE[2]b\": ignored \"b\"",
        "warning: \"/OS[3]c\": ignored \"c\""}},
      {{"/G[6]", "/OF[a", "b]c", "/OFS[s]t", "/IF[i]j"},
       {"/G[6]", "/OF[a b]", "/OFS[s]", "/IF[i]"},
       {"warning: \"/OF[a b]c\": ignored \"c\"", "warning: \"/OFS[s]t\": ignored \"t\"",
        "warning: \"/IF[i]j\": ignored \"j\""}},
      // Blanks are nothing to warn of, and the options that read a number
      // warn as they did.
      {{"/G[6] ", "/O ", "/F1 "}, {"/G[6]", "/O", "/F1"}, {}},
      {{"/G[6]", "/BL3x", "/D2y"},
       {"/G[6]", "/BL3", "/D2"},
       {"warning: \"/BL3x\": ignored \"x\"", "warning: \"/D2y\": ignored \"y\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.typed));
    Settings typed;
    Settings meant;
    parseCommandLine(c.typed, typed);
    parseCommandLine(c.meant, meant);
    EXPECT_EQ(typed.request.warnings, c.warnings);
    EXPECT_EQ(meant.request.warnings, std::vector<std::string>{});
    EXPECT_EQ(describe(typed), describe(meant));
  }
}

TEST(Parse, FillsTheRecognitionListOnce) {
  Settings settings;
  // An argument that is no option is enough to fill the list, so it does not depend on which
  // options are used.
  parseCommandLine({"hello"}, settings);
  // A copy, because the second call below works on the same settings and could change the
  // original.
  const std::vector<std::string> names = settings.optionNames;
  // Together with the search for 18 different names below, this size shows that the list holds
  // exactly those names, each once.
  EXPECT_EQ(names.size(), 18u);
  for (const char* name : {"/FO", "/OB", "/OS", "/FE", "/RE", "/IF", "/OFS", "/OF", "/C", "/O",
                           "/M", "/F", "/G", "/D", "/BL", "/BU", "/B", "/T"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  parseCommandLine({"/O"}, settings);
  // Compares order as well as content, so a second parse may neither append the names again nor
  // rearrange them.
  EXPECT_EQ(settings.optionNames, names);
}

// Every row of the option table, read as its row says, in each form it may
// be written in: a long option of a value takes it after "=" or as the next
// argument alike, and refuses it missing or empty; a long option of none
// refuses one. A row without a case here fails the test, so a new option
// comes with its own.
TEST(OptionTable, EveryOptionIsReadInEachOfItsForms) {
  const auto in6 = [](Arguments more) {
    more.insert(more.begin(), "/G[6]");
    return more;
  };
  const std::string z6 = "G=6 avail=1 2 3 4 5";
  const struct {
    std::string_view option;
    std::vector<Arguments> forms;
    std::string read;
    // For a long option, the name of its value in the messages; empty: it
    // takes none.
    std::string value = "";
  } cases[] = {
      {"/OF", {in6({"/OF[s t.txt]"}), in6({"/OF[s", "t.txt]"})}, z6 + " OF=\"s t.txt\""},
      {"/OFS", {in6({"/OFS[t.txt]"})}, z6 + " OFS=\"t.txt\""},
      {"/O", {{"/O", "/G[6]"}, in6({"/Orders"})}, z6 + " O"},
      {"/M", {in6({"/M"})}, z6 + " M"},
      {"/F", {in6({"/F1"})}, z6 + " F=1"},
      {"/G", {{"/G[2", "4]"}, {"/G[2 4]"}}, "G=2 4 avail=0,1 0,2 0,3 1,0 1,1 1,2 1,3"},
      {"/D", {in6({"/D2"})}, z6 + " D=2"},
      {"/BL", {in6({"/BL3"})}, z6 + " lb=3"},
      {"/FO", {in6({"/FO3"})}, "G=6 avail=1 3 5 fo=3;"},
      {"/OB", {in6({"/OB[2,3]"})}, z6 + " ob=2:3;"},
      {"/RE", {in6({"/RE[2]"})}, z6 + " req=2"},
      {"/FE", {in6({"/FE[5]"})}, "G=6 avail=1 2 3 4"},
      {"/OS", {in6({"/OS[4]"})}, "G=6 avail=4 1 2 3 5"},
      {"/IF", {in6({"/IF[in.txt]"})}, z6 + " IF=\"in.txt\""},
      {"/C", {in6({"/C"})}, z6 + " C"},
      {"/BU", {in6({"/BU4"})}, z6 + " ub=4"},
      {"/B", {in6({"/B3"})}, z6 + " B=3"},
      {"/T", {{"/T2", "/G[6]"}, in6({"/T2"})}, z6 + " T=2"},
      // Help and version are answered before anything else is read, errors
      // included.
      {"--help", {{"--help"}, {"/G[6]", "/BL", "--help", "--json"}, {"-h"}, {"/BL", "-h"}}, "help"},
      {"--version",
       {{"--version"}, {"/F2", "--version", "--help"}, {"-V"}, {"/F2", "-V", "--json"}},
       "version"},
      {"--json",
       {in6({"--json=r.json"}), in6({"--json", "r.json"}), {"--json", "r.json", "/G[6]"}},
       z6 + " json=\"r.json\"",
       "FILE"},
      {"--plot", {in6({"--plot=z.svg"}), in6({"--plot", "z.svg"})}, z6 + " plot=\"z.svg\"", "FILE"},
      // Read as written: the run reads the size, and refuses a bad one.
      {"--plot-size",
       {in6({"--plot-size=640x480"}), in6({"--plot-size", "640x480"})},
       z6 + " plotSize=\"640x480\"",
       "WIDTHxHEIGHT"},
      {"--invariants", {in6({"--invariants"}), {"--invariants", "/G[6]"}}, z6 + " invariants"},
      {"--no-warnings", {in6({"--no-warnings"})}, z6 + " quiet"},
      {"--progress", {in6({"--no-progress", "--progress"})}, z6 + " progress=on"},
      {"--no-progress", {in6({"--progress", "--no-progress"})}, z6 + " progress=off"},
      {"--plain-search", {in6({"--plain-search"}), {"--plain-search", "/G[6]"}}, z6 + " plain"},
      {"--index", {in6({"--index"}), {"--index", "/G[6]"}}, z6 + " index"},
      {"--checkpoint",
       {in6({"--checkpoint=a", "--checkpoint=c.ckpt"}), in6({"--checkpoint", "c.ckpt"})},
       z6 + " checkpoint=\"c.ckpt\"",
       "FILE"},
      // A value that names a directory is a value, as is one that begins
      // with one dash.
      {"--resume",
       {in6({"--resume=/tmp/c"}), in6({"--resume", "/tmp/c"})},
       z6 + " resume=\"/tmp/c\"",
       "FILE"},
      {"--checkpoint-interval",
       {in6({"--checkpoint-interval=-5"}), in6({"--checkpoint-interval", "-5"})},
       z6 + " interval=\"-5\"",
       "SECONDS"},
      {"--output-cap",
       {in6({"--output-cap=4M"}), in6({"--output-cap", "4M"})},
       z6 + " cap=\"4M\"",
       "BYTES"},
      {"--memory",
       {in6({"--memory=7", "--memory=2G"}), in6({"--memory", "2G"})},
       z6 + " memory=\"2G\"",
       "SIZE"},
  };
  for (const OptionRow& row : optionTable) {
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                            [&row](const auto& c) { return c.option == row.name; }))
        << row.name << " has no case";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    std::vector<AcceptedCase> forms;
    for (const Arguments& form : c.forms) forms.push_back({form, c.read});
    expectSettings(forms);
    const std::string name(c.option);
    if (name.rfind("--", 0) != 0 || name == "--help" || name == "--version") continue;
    if (c.value.empty()) {
      expectReasons({{in6({name + "=yes"}), name + " takes no value: \"" + name + "=yes\"."}});
      continue;
    }
    const std::string forms2 = name + "=" + c.value + " or " + name + " " + c.value + ".";
    const std::string missing = name + " needs a value: " + forms2;
    const std::string empty = name + " needs a value, not an empty one: " + forms2;
    expectReasons({
        {in6({name}), missing},
        {in6({name, "--plain-search"}), missing},
        {in6({name, "/OFX"}), missing},
        {{name, "/G[6]"}, missing},
        {in6({name + "="}), empty},
        {in6({name, ""}), empty},
    });
  }
}

// A long option the table does not hold is refused, wherever it stands,
// with the option it most likely means: a long option a typo or two away, or
// one whose name it begins, or the slash option that does what its name
// says, written with the value given.
TEST(OptionTable, AnUnknownLongOptionIsRefusedWithTheOptionMeant) {
  const auto unknown = [](const std::string& argument, const std::string& meant) {
    return "Unknown option \"" + argument + "\"" + (meant.empty() ? "." : ": use " + meant + ".");
  };
  const struct {
    std::string argument;
    std::string meant;
  } cases[] = {
      {"--threads=4", "/T4"},
      {"--threads", "/Tn"},
      {"--thread=4", "/T4"},
      {"--group=2 4", "/G[2 4]"},
      {"--orders", "/O"},
      {"--upper-bound=7", "/BU7"},
      {"--helpx", "--help"},
      {"--jsno=a.json", "--json=a.json"},
      {"--no-warn", "--no-warnings"},
      {"--outputcap=4M", "--output-cap=4M"},
      {"--checkpoint-intervall=5", "--checkpoint-interval=5"},
      // Too far from any name, or the beginning of two.
      {"--foo", ""},
      {"--x=1", ""},
      {"--check=5", ""},
      {"---json", "--json"},
  };
  for (const auto& c : cases) {
    expectReasons({
        {{"/G[6]", c.argument}, unknown(c.argument, c.meant)},
        {{c.argument, "/G[6]", "/BL"}, unknown(c.argument, c.meant)},
    });
  }
  // Two dashes alone are no option, and one dash begins none but the short
  // names of help and version ("-h", "-V"): skipped with a warning, as any
  // argument that is no option.
  Settings settings;
  parseCommandLine({"/G[6]", "--", "-x", "-help", "-v"}, settings);
  EXPECT_EQ(
      settings.request.warnings,
      (std::vector<std::string>{
          "warning: \"--\" is no option; ignored", "warning: \"-x\" is no option; ignored",
          "warning: \"-help\" is no option; ignored", "warning: \"-v\" is no option; ignored"}));
}

}  // namespace
}  // namespace vandric
