#include "cli/help_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include "cli/option_table.h"

namespace vandric {

namespace {

// The parts in the order of OptionGroup.
constexpr std::array<std::string_view, 6> partTitles = {"The group", "Restrictions",   "Statistics",
                                                        "Output",    "Runs and files", "Help"};
static_assert(partTitles.size() == helpParts, "a title for every part of the option table");

// The slash options the parser reads before a group exists: those that name
// no group label, /G itself aside. Every other slash option refuses to run
// without the group, so /G comes first among them; the long options act after
// the whole command line is read and may stand anywhere.
std::string optionsBeforeTheGroup() {
  std::vector<std::string_view> names;
  for (const OptionRow& row : optionTable)
    if (isSlashOption(row) && row.groupLabel.empty() && row.name != option::group)
      names.push_back(row.name);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string buildHelpText() {
  // The descriptions start in one column, that of the longest entry up to
  // a width at which most lines stay within 100 characters; a longer entry
  // is followed by two blanks.
  constexpr std::size_t widest = 22;
  std::size_t column = 0;
  for (const OptionRow& row : optionTable) column = std::max(column, helpEntry(row).size());
  column = std::min(column, widest);

  std::string text;
  text += "Vandric ";
  text += VANDRIC_VERSION;
  text += ": the minimal zero-sum sequences (atoms) over a finite abelian group\n\n";
  text += "Usage: vandric ";
  text += option::group;
  text += "[m1 ... mn] [option ...]\n\n";
  text +=
      "Options are case sensitive. An argument selects the slash option with the longest name "
      "it\n"
      "begins with (\"/OFS[a]\" is /OFS, not /OF or /O). What an option leaves unread is "
      "ignored with\n"
      "a warning, as is an argument that is no option. Quote bracketed values in a shell: "
      "'/G[2 4]'.\n"
      "The long options may stand anywhere; a value follows \"=\" or stands apart "
      "(\"--json=z.json\" or\n"
      "\"--json z.json\"). ";
  text += option::group;
  text += " must come before every other slash option but ";
  text += optionsBeforeTheGroup();
  text += ".\n";
  for (int part = 0; part < helpParts; ++part) {
    text += '\n';
    text += helpPartTitle(part);
    text += '\n';
    for (const OptionRow& row : optionTable) {
      if (static_cast<int>(row.group) != part) continue;
      const std::string entry = helpEntry(row);
      text += "  ";
      text += entry;
      text.append(entry.size() < column ? column - entry.size() + 2 : 2, ' ');
      text += row.help;
      text += '\n';
    }
  }
  text += "\nThe whole story: man vandric (docs/vandric.1), and the README of the sources.\n";
  return text;
}

}  // namespace

std::string_view helpPartTitle(int part) {
  return partTitles[part];
}

std::string helpEntry(const OptionRow& row) {
  std::string entry(row.name);
  switch (row.value) {
    case OptionValue::None:
      break;
    case OptionValue::Attached:
      if (row.valueOptional) entry += ", " + std::string(row.name);
      entry += row.valueForm;
      break;
    case OptionValue::Bracket:
      entry += row.valueForm;
      break;
    case OptionValue::Long:
      entry += "=";
      entry += row.valueForm;
      break;
  }
  if (!row.shortName.empty()) {
    entry += ", ";
    entry += row.shortName;
  }
  return entry;
}

const std::string& helpText() {
  static const std::string text = buildHelpText();
  return text;
}

}  // namespace vandric
