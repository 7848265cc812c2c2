#include "cli/command_line.h"

#include <algorithm>

#include "cli/option_table.h"
#include "config/settings.h"

namespace vandric {

void parseCommandLine(const std::vector<std::string>& arguments, Settings& settings) {
  if (settings.optionNames.empty()) {
    for (const OptionRow& row : optionTable) settings.optionNames.emplace_back(row.name);
  }
  const auto isOption = [&settings](const std::string& argument) {
    return std::any_of(settings.optionNames.begin(), settings.optionNames.end(),
                       [&argument](const std::string& name) { return startsWith(argument, name); });
  };

  ArgumentPosition p = arguments.begin();
  const ArgumentPosition end = arguments.end();
  while (p != end) {
    const ArgumentPosition found = std::find_if(p, end, isOption);
    if (found == end) return;
    if (const OptionRow* row = selectOption(*p)) {
      if (!row->groupLabel.empty()) requireGroup(settings, row->groupLabel);
      p = row->handler(settings, p, end);
    } else {
      // A recognised name that no handler claims would otherwise be found
      // again at the same place forever.
      p = found == p ? p + 1 : found;
    }
  }
}

}  // namespace vandric
