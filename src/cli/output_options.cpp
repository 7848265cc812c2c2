#include <cstdint>
#include <string>

#include "cli/option_table.h"
#include "config/output_format.h"
#include "config/settings.h"

namespace vandric {

// The options of no value read their name alone: what follows it ("/Order",
// "/CX") is a typo that is warned of.
ArgumentPosition handleCrossNumbers(Settings& settings, ArgumentPosition at, ArgumentPosition) {
  warnUnread(settings, *at, option::crossNumbers.size());
  settings.crossNumbers = true;
  return at + 1;
}

ArgumentPosition handleOrders(Settings& settings, ArgumentPosition at, ArgumentPosition) {
  warnUnread(settings, *at, option::orders.size());
  settings.orderClassStatistics = true;
  return at + 1;
}

ArgumentPosition handleMultiplicities(Settings& settings, ArgumentPosition at, ArgumentPosition) {
  warnUnread(settings, *at, option::multiplicities.size());
  settings.multiplicityClassStatistics = true;
  return at + 1;
}

ArgumentPosition handleFormat(Settings& settings, ArgumentPosition at, ArgumentPosition) {
  if (at->size() == option::format.size()) {
    throwParseError(option::format, "No format option specified.");
  }
  // Only the first character after the name counts.
  switch ((*at)[option::format.size()]) {
    case '0':
      settings.format = OutputFormat::Standard;
      break;
    case '1':
      settings.format = OutputFormat::RunLength;
      break;
    default:
      throwParseError(option::format, "Invalid format option specified.");
  }
  warnUnread(settings, *at, option::format.size() + 1);
  return at + 1;
}

ArgumentPosition handleDisplay(Settings& settings, ArgumentPosition at, ArgumentPosition) {
  // Starting from the current depth lets a bare "/D" turn the display on and keep the depth set
  // before. The number goes through a local, so a value that readInteger refuses changes neither
  // field.
  std::int32_t depth = settings.displayDepth;
  std::vector<std::string> ignored;
  if (at->size() > option::display.size()) depth = readInteger(*at, option::display, &ignored);
  warnIgnored(settings, *at, ignored);
  // A negative depth counts as 0: "/D-3" stores 0, "/D2" stores 2.
  settings.displayDepth = depth < 0 ? 0 : depth;
  settings.screenDisplay = true;
  return at + 1;
}

ArgumentPosition handleInputFile(Settings& settings, ArgumentPosition at, ArgumentPosition end) {
  BracketList list = readBracketList(at, end, option::inputFile);
  warnIgnored(settings, option::inputFile, list);
  settings.inputFile = std::move(list.text);
  return list.next;
}

ArgumentPosition handleSequenceFile(Settings& settings, ArgumentPosition at, ArgumentPosition end) {
  const std::string_view rest = std::string_view(*at).substr(option::sequenceFile.size());
  if (rest == "X" || rest == "x") {
    settings.sequenceFile.clear();
    settings.sequenceOutput = false;
    return at + 1;
  }
  BracketList list = readBracketList(at, end, option::sequenceFile);
  warnIgnored(settings, option::sequenceFile, list);
  settings.sequenceFile = std::move(list.text);
  return list.next;
}

ArgumentPosition handleStatsFile(Settings& settings, ArgumentPosition at, ArgumentPosition end) {
  BracketList list = readBracketList(at, end, option::statsFile);
  warnIgnored(settings, option::statsFile, list);
  settings.statsFile = std::move(list.text);
  return list.next;
}

}  // namespace vandric
