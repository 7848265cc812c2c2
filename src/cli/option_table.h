#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cli/value_readers.h"

namespace vandric {

class Settings;

// The option names. An argument selects the option with the longest name it
// begins with: "/OFS[a]" is /OFS, not /OF or /O.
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
}  // namespace option

// A handler gets the position of its option's argument and the end of the
// argument list, and returns the position of the next argument to look at.
using OptionHandler = ArgumentPosition (*)(Settings& settings, ArgumentPosition at,
                                           ArgumentPosition end);

// Everything about one option. Adding an option is adding a row.
struct OptionRow {
  std::string_view name;
  OptionHandler handler;
  // The option's name in "Error in <label> Option!  No group specified yet!",
  // raised before the handler runs while no group is given; empty for an
  // option that needs no group.
  std::string_view groupLabel;
  // The option's lines in the usage text, each the text after the name;
  // empty where it has fewer than two, or none.
  std::array<std::string_view, 2> usage;
};

// In the order of the usage text; options without a usage line last.
extern const std::array<OptionRow, 18> optionTable;

// The row the argument selects: the longest option name it begins with, or
// nullptr.
const OptionRow* selectOption(std::string_view argument);

// Raises "Error in " + what + " Option!  No group specified yet!" when the
// settings hold no group yet.
void requireGroup(const Settings& settings, std::string_view what);

// Adds the warning that the parts `ignored` of the argument were ignored,
// when there are any: `warning: "/G[4,4]": ignored ",4"`.
void warnIgnored(Settings& settings, std::string_view argument,
                 const std::vector<std::string>& ignored);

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
