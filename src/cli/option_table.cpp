#include "cli/option_table.h"

#include <algorithm>
#include <string>

#include "base/exception.h"
#include "config/settings.h"

namespace vandric {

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

void requireGroup(const Settings& settings, std::string_view what) {
  if (settings.hasGroup()) return;
  std::string reason = "Error in ";
  reason += what;
  reason += " Option!  No group specified yet!";
  throw CommandLineException(std::move(reason));
}

}  // namespace vandric
