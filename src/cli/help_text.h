#pragma once

#include <string>
#include <string_view>

namespace vandric {

struct OptionRow;

// What --help prints: every option of the option table, slash and long, one
// line each with its value form, under the part of the table it belongs to
// (the group, restrictions, statistics, output, runs and files, help); the
// rule the parser applies to their order; and where to read more. Built from
// the table alone, so that an option added as a row is listed by itself.
const std::string& helpText();

// The option as its help line names it: "/BLn", "/D, /Dn", "/G[m1 ... mn]",
// "--json=FILE", "--help, -h".
std::string helpEntry(const OptionRow& row);

// The title of each part of the help, in the order they are listed.
std::string_view helpPartTitle(int part);
inline constexpr int helpParts = 6;

}  // namespace vandric
