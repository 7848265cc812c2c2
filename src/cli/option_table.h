#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/value_readers.h"

namespace vandric {

class Settings;
struct RunRequest;

// The option names. A slash option is selected by prefix: an argument
// selects the slash option with the longest name it begins with, so
// "/OFS[a]" is /OFS, not /OF or /O. A long option is selected by its whole
// name, which "=" and its value may follow.
namespace option {
inline constexpr std::string_view forbidOrder = "/FO";
inline constexpr std::string_view orderBound = "/OB";
inline constexpr std::string_view leadingElement = "/OS";
inline constexpr std::string_view forbidElement = "/FE";
inline constexpr std::string_view requireElement = "/RE";
inline constexpr std::string_view inputFile = "/IF";
inline constexpr std::string_view statsFile = "/OFS";
inline constexpr std::string_view sequenceFile = "/OF";
inline constexpr std::string_view crossNumbers = "/C";
inline constexpr std::string_view orders = "/O";
inline constexpr std::string_view multiplicities = "/M";
inline constexpr std::string_view format = "/F";
inline constexpr std::string_view group = "/G";
inline constexpr std::string_view display = "/D";
inline constexpr std::string_view lowerBound = "/BL";
inline constexpr std::string_view upperBound = "/BU";
inline constexpr std::string_view block = "/B";
inline constexpr std::string_view threads = "/T";

inline constexpr std::string_view help = "--help";
inline constexpr std::string_view version = "--version";
inline constexpr std::string_view helpShort = "-h";
inline constexpr std::string_view versionShort = "-V";
inline constexpr std::string_view json = "--json";
inline constexpr std::string_view plot = "--plot";
inline constexpr std::string_view plotSize = "--plot-size";
inline constexpr std::string_view noWarnings = "--no-warnings";
inline constexpr std::string_view progress = "--progress";
inline constexpr std::string_view noProgress = "--no-progress";
inline constexpr std::string_view plainSearch = "--plain-search";
inline constexpr std::string_view index = "--index";
inline constexpr std::string_view checkpoint = "--checkpoint";
inline constexpr std::string_view resume = "--resume";
inline constexpr std::string_view checkpointInterval = "--checkpoint-interval";
inline constexpr std::string_view outputCap = "--output-cap";
inline constexpr std::string_view memory = "--memory";
inline constexpr std::string_view invariants = "--invariants";
}  // namespace option

// How an option's value is written.
enum class OptionValue {
  None,      // the name alone: "/O", "--progress"
  Attached,  // right after the name, in the same argument: "/BL3", "/F1"
  Bracket,   // in brackets after the name, perhaps over several arguments: "/G[2 4]"
  Long,      // "--json=FILE", or "--json" and "FILE" as two arguments
};

// The parts of --help an option is listed in.
enum class OptionGroup { Group, Restrictions, Statistics, Output, RunsAndFiles, Help };

// A slash option's handler gets the position of its option's argument and
// the end of the argument list, reads its value by its own rules and
// returns the position of the next argument to look at.
using OptionHandler = ArgumentPosition (*)(Settings& settings, ArgumentPosition at,
                                           ArgumentPosition end);
// A long option's action gets the value the parser read for it (empty for
// an option of no value), which is never empty for an option of one.
using LongOptionAction = void (*)(RunRequest& request, std::string value);

// Everything about one option. Adding an option is adding a row and the
// code that acts on it.
struct OptionRow {
  std::string_view name;
  OptionValue value = OptionValue::None;
  // A slash option whose value may be left out ("/D", "/T"), which --help
  // lists in both forms.
  bool valueOptional = false;
  // Exactly one of the two: the handler of a slash option, the action of a
  // long one.
  OptionHandler handler = nullptr;
  LongOptionAction action = nullptr;
  // The option's name in "Error in <label> Option!  No group specified yet!",
  // raised before the handler runs while no group is given; empty for an
  // option that needs no group.
  std::string_view groupLabel = {};
  // The option's lines in the usage text, each the text after the name;
  // empty where it has fewer than two, or none: an option the usage text
  // does not list.
  std::array<std::string_view, 2> usage = {};
  // For --help: the part it is listed in, its value as written after the
  // name ("[m1 ... mn]", "n", "FILE"; empty: none) and one line of what it
  // does.
  OptionGroup group = OptionGroup::Help;
  std::string_view valueForm = {};
  std::string_view help = {};
  // For a slash option, the name a long option of it would have, without
  // the dashes ("threads"), so that "--threads=4" can be answered with
  // "/T4".
  std::string_view spelledOut = {};
  // For a long option, the one-dash name that does the same, as "-h" does
  // "--help"; empty: none.
  std::string_view shortName = {};
};

// Slash options in the order of the usage text, those without a usage line
// last; then the long options.
extern const std::span<const OptionRow> optionTable;

bool isSlashOption(const OptionRow& row);

// The slash row the argument selects: the longest slash option name it
// begins with, or nullptr.
const OptionRow* selectOption(std::string_view argument);

// The long row of this very name ("--json", without "=" or value), or of
// this short name ("-h"), or nullptr.
const OptionRow* longOptionNamed(std::string_view name);

// The option a mistyped long option most likely meant, as it would be
// written with the value given ("/T4", "--json=a.json"), or empty where
// none is close. `name` is the unknown name, `value` what followed its "="
// (none: no "=").
std::string meantOption(std::string_view name, const std::string* value);

// Raises "Error in " + what + " Option!  No group specified yet!" when the
// settings hold no group yet.
void requireGroup(const Settings& settings, std::string_view what);

// Adds the warning that the parts `ignored` of the argument were ignored,
// when there are any: `warning: "/G[4,4]": ignored ",4"`.
void warnIgnored(Settings& settings, std::string_view argument,
                 const std::vector<std::string>& ignored);

// The same for an option of a bracket list: the parts of the list that
// `ignored` holds and what follows the "]", in one warning of the option as
// written: `warning: "/OB[6,2z]w": ignored "z", "w"`.
void warnIgnored(Settings& settings, std::string_view name, const BracketList& list,
                 std::vector<std::string> ignored = {});

// The same for an option whose value, if any, is the `read` characters
// after its name: what follows them ("/Order", "/CX", "/F1x").
void warnUnread(Settings& settings, std::string_view argument, std::size_t read);

ArgumentPosition handleForbidOrder(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleOrderBound(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleLeadingElement(Settings& settings, ArgumentPosition at,
                                      ArgumentPosition end);
ArgumentPosition handleForbidElement(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleRequireElement(Settings& settings, ArgumentPosition at,
                                      ArgumentPosition end);
ArgumentPosition handleInputFile(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleStatsFile(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleSequenceFile(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleCrossNumbers(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleOrders(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleMultiplicities(Settings& settings, ArgumentPosition at,
                                      ArgumentPosition end);
ArgumentPosition handleFormat(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleGroup(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleDisplay(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleLowerBound(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleUpperBound(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleBlock(Settings& settings, ArgumentPosition at, ArgumentPosition end);
ArgumentPosition handleThreads(Settings& settings, ArgumentPosition at, ArgumentPosition end);

}  // namespace vandric
