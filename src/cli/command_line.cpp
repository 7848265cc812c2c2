#include "cli/command_line.h"

#include <algorithm>

#include "cli/option_table.h"
#include "config/settings.h"

namespace vandric {

bool isLongOption(std::string_view argument) {
  for (std::string_view name :
       {longOption::help, longOption::version, longOption::plainSearch, longOption::noWarnings,
        longOption::progress, longOption::noProgress, longOption::memoryApart})
    if (argument == name) return true;
  for (std::string_view prefix :
       {longOption::json, longOption::plot, longOption::checkpoint, longOption::resume,
        longOption::checkpointInterval, longOption::outputCap, longOption::memory})
    if (startsWith(argument, prefix)) return true;
  return false;
}

void parseCommandLine(const std::vector<std::string>& arguments, Settings& settings) {
  if (settings.optionNames.empty()) {
    for (const OptionRow& row : optionTable) settings.optionNames.emplace_back(row.name);
  }
  const auto isOption = [&settings](const std::string& argument) {
    return std::any_of(settings.optionNames.begin(), settings.optionNames.end(),
                       [&argument](const std::string& name) { return startsWith(argument, name); });
  };

  // Arguments that select no option are skipped; each but the long options
  // the program knows gets a warning, so that a typo is seen.
  // The value of a long option given apart from its name is no option
  // either, and is the option's, not ignored.
  const auto skip = [&settings](ArgumentPosition from, ArgumentPosition to) {
    for (; from != to; ++from) {
      if (*from == longOption::memoryApart && from + 1 != to) {
        ++from;
        continue;
      }
      if (!isLongOption(*from))
        settings.warnings.push_back("warning: " + quoted(*from) + " is no option; ignored");
    }
  };
  ArgumentPosition p = arguments.begin();
  const ArgumentPosition end = arguments.end();
  while (p != end) {
    const ArgumentPosition found = std::find_if(p, end, isOption);
    skip(p, found);
    if (found == end) return;
    if (const OptionRow* row = selectOption(*p)) {
      if (!row->groupLabel.empty()) requireGroup(settings, row->groupLabel);
      p = row->handler(settings, p, end);
    } else {
      // A recognised name that no handler claims would otherwise be found
      // again at the same place forever.
      p = found == p ? p + 1 : found;
      continue;
    }
  }
}

}  // namespace vandric
