#include "cli/command_line.h"

#include <algorithm>

#include "base/exception.h"
#include "cli/option_table.h"
#include "config/settings.h"

namespace vandric {

namespace {

// "--" and a name: two dashes alone are no option.
bool isLongOption(std::string_view argument) {
  return argument.size() > 2 && startsWith(argument, "--");
}

// The row of the long option the argument names, which "=" and a value may
// follow; an unknown name is refused with the option most likely meant.
const OptionRow& longOptionOf(std::string_view argument) {
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(0, equals);
  if (const OptionRow* row = longOptionNamed(name)) return *row;
  const std::string value(equals == std::string_view::npos ? "" : argument.substr(equals + 1));
  const std::string meant = meantOption(name, equals == std::string_view::npos ? nullptr : &value);
  throw CommandLineException("Unknown option " + quoted(argument) +
                             (meant.empty() ? "." : ": use " + meant + "."));
}

// Reads the long option's value after "=" in its own argument or, where it
// has no "=", from the next argument, unless that is an option itself:
// "--json /G[5]" lacks its file rather than writing one named "/G[5]".
ArgumentPosition readLongOption(const OptionRow& row, RunRequest& request, ArgumentPosition at,
                                ArgumentPosition end) {
  const std::string_view argument = *at;
  const std::size_t equals = argument.find('=');
  if (row.value == OptionValue::None) {
    if (equals != std::string_view::npos)
      throw CommandLineException(std::string(row.name) + " takes no value: " + quoted(argument) +
                                 ".");
    row.action(request, "");
    return at + 1;
  }
  const std::string forms = std::string(row.name) + "=" + std::string(row.valueForm) + " or " +
                            std::string(row.name) + " " + std::string(row.valueForm) + ".";
  ArgumentPosition next = at + 1;
  std::string value;
  if (equals != std::string_view::npos) {
    value = argument.substr(equals + 1);
  } else if (next != end && !isLongOption(*next) && selectOption(*next) == nullptr) {
    value = *next++;
  } else {
    throw CommandLineException(std::string(row.name) + " needs a value: " + forms);
  }
  if (value.empty())
    throw CommandLineException(std::string(row.name) +
                               " needs a value, not an empty one: " + forms);
  row.action(request, std::move(value));
  return next;
}

}  // namespace

void parseCommandLine(const std::vector<std::string>& arguments, Settings& settings) {
  if (settings.optionNames.empty()) {
    for (const OptionRow& row : optionTable)
      if (isSlashOption(row)) settings.optionNames.emplace_back(row.name);
  }
  RunRequest& request = settings.request;
  // Help and version, by their long or short names ("-h", "-V"), answer
  // whatever else the command line holds, errors included.
  for (const std::string& argument : arguments) {
    const OptionRow* row = longOptionNamed(argument);
    if (row != nullptr && (row->name == option::help || row->name == option::version)) {
      row->action(request, "");
      return;
    }
  }
  const auto selectsOption = [&settings](const std::string& argument) {
    return std::any_of(settings.optionNames.begin(), settings.optionNames.end(),
                       [&argument](const std::string& name) { return startsWith(argument, name); });
  };
  for (ArgumentPosition p = arguments.begin(); p != arguments.end();) {
    const ArgumentPosition at = p;
    const OptionRow* row = nullptr;
    if (isLongOption(*p)) {
      row = &longOptionOf(*p);
      p = readLongOption(*row, request, p, arguments.end());
    } else if (selectsOption(*p)) {
      row = selectOption(*p);
      if (!row->groupLabel.empty()) requireGroup(settings, row->groupLabel);
      p = row->handler(settings, p, arguments.end());
    } else {
      // Skipped, with a warning, so that a typo is seen.
      request.warnings.push_back("warning: " + quoted(*p) + " is no option; ignored");
      ++p;
      continue;
    }
    request.options.push_back({.name = row->name,
                               .first = static_cast<std::size_t>(at - arguments.begin()),
                               .count = static_cast<std::size_t>(p - at)});
  }
}

}  // namespace vandric
