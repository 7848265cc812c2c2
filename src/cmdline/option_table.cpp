/*
 * Walks the command line from left to right and passes each option it finds to a handler, which
 * receives the settings and returns the position to go on from. The search for the next option
 * uses the names in optionNames, the choice of handler uses the table, and both match a name as a
 * prefix of the argument.
 */
#include "cmdline/option_table.h"

#include <algorithm>
#include <string>

#include "driver/exception.h"
#include "driver/settings.h"

namespace vandric {

// Order matters where one name begins with another: selectOption takes the first match, so the
// longer name must stand first.
const std::array<OptionEntry, 18> optionTable = {{
    {option::forbidOrder, handleForbidOrder},
    {option::orderBound, handleOrderBound},
    {option::leadingElement, handleLeadingElement},
    {option::forbidElement, handleForbidElement},
    {option::requireElement, handleRequireElement},
    {option::inputFile, handleInputFile},
    {option::statsFile, handleStatsFile},
    {option::sequenceFile, handleSequenceFile},
    {option::crossNumbers, handleCrossNumbers},
    {option::orders, handleOrders},
    {option::multiplicities, handleMultiplicities},
    {option::format, handleFormat},
    {option::group, handleGroup},
    {option::display, handleDisplay},
    {option::lowerBound, handleLowerBound},
    {option::upperBound, handleUpperBound},
    {option::block, handleBlock},
    {option::threads, handleThreads},
}};

const OptionEntry* selectOption(std::string_view argument) {
  for (const OptionEntry& entry : optionTable) {
    if (startsWith(argument, entry.name)) return &entry;
  }
  return nullptr;
}

// Options run in command line order, so the group must be given before an option that calls this.
void requireGroup(const Settings& settings, std::string_view what) {
  if (settings.hasGroup()) return;
  std::string reason = "Error in ";
  reason += what;
  reason += " Option!  No group specified yet!";
  throw CommandLineException(std::move(reason));
}

void Settings::parse(const std::vector<std::string>& arguments) {
  // Filled only while empty, so a second parse adds no duplicates.
  if (optionNames.empty()) {
    for (const OptionEntry& entry : optionTable) optionNames.emplace_back(entry.name);
  }
  const auto isOption = [this](const std::string& argument) {
    return std::any_of(optionNames.begin(), optionNames.end(),
                       [&argument](const std::string& name) { return startsWith(argument, name); });
  };

  ArgumentPosition p = arguments.begin();
  const ArgumentPosition end = arguments.end();
  while (p != end) {
    const ArgumentPosition found = std::find_if(p, end, isOption);
    if (found == end) return;
    // The lookup is on p, not found: a plain argument at p matches no entry, p moves to found, and
    // the next pass runs the handler there.
    if (const OptionEntry* entry = selectOption(*p)) {
      p = entry->handler(*this, p, end);
    } else {
      // A recognised name that no handler claims would otherwise be found
      // again at the same place forever.
      p = found == p ? p + 1 : found;
    }
  }
}

}  // namespace vandric
