/*
 * Builds the usage text once from the option table, so a usage line added to a row appears here
 * without further change.
 */
#include "cli/usage_text.h"

#include "cli/option_table.h"

namespace vandric {

namespace {

std::string buildUsageText() {
  std::string text;
  const auto line = [&text](std::string_view name, std::string_view rest) {
    text += '\t';
    text += name;
    text += rest;
    text += '\n';
  };
  text += "Vandric\tminimal zero-sum sequences over finite abelian groups\n";
  text += "\n";
  text += "Note: Commands are case sensitive.\n";
  text += "Note: ";
  text += option::group;
  text += " must come before any other options.\n";
  text += "\n";
  text += "Command Line Switches \n";
  // Empty entries are unused places in a row's pair, so /IF, with none filled, prints nothing.
  for (const OptionRow& row : optionTable)
    for (std::string_view rest : row.usage)
      if (!rest.empty()) line(row.name, rest);
  return text;
}

}  // namespace

const std::string& usageText() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::string text = buildUsageText();
  return text;
}

}  // namespace vandric
