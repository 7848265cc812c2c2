#pragma once

#include <string>
#include <string_view>

#include "cli/option_table.h"

namespace vandric {

// What --help prints: every option of the option table, slash and long, one
// line each with its value form, under the part of the table it belongs to
// (the group, restrictions, statistics, output, runs and files, help); the
// rule the parser applies to their order; and where to read more. Built from
// the table alone, so that an option added as a row is listed by itself.
const std::string& helpText();

// The option as its help line names it: "/BLn", "/D, /Dn", "/G[m1 ... mn]",
// "--json=FILE", "--help, -h".
std::string helpEntry(const OptionRow& row);

// The parts of the help, one for each OptionGroup, in its order, and the
// title of each.
inline constexpr int helpParts = static_cast<int>(OptionGroup::Help) + 1;
std::string_view helpPartTitle(int part);

}  // namespace vandric
