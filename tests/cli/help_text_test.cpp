// --help and the manual page against the option table: every row is listed,
// in its part, with its value form and its line; the order rule the help
// states is the one the parser applies; the manual names every option and no
// other.
#include "cli/help_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/exception.h"
#include "cli/command_line.h"
#include "cli/option_table.h"
#include "config/settings.h"

namespace vandric {
namespace {

bool isUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool isLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool isLetter(char c) {
  return isUpper(c) || isLower(c);
}

// The option names a text holds, as written: "/" and capitals ("/BL" of
// "/BLn"), "--" and a word of small letters and dashes ("--json" of
// "--json=file"), and "-" with one letter that stands alone ("-h").
std::vector<std::string> optionNamesIn(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t end = i;
    if (text[i] == '/' && i + 1 < text.size() && isUpper(text[i + 1])) {
      for (end = i + 1; end < text.size() && isUpper(text[end]);) ++end;
    } else if (text.compare(i, 2, "--") == 0 && i + 2 < text.size() && isLower(text[i + 2])) {
      for (end = i + 2; end < text.size() && (isLower(text[end]) || text[end] == '-');) ++end;
      while (text[end - 1] == '-') --end;
    } else if (text[i] == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '"') &&
               i + 1 < text.size() && isLetter(text[i + 1]) &&
               (i + 2 == text.size() || (!isLetter(text[i + 2]) && text[i + 2] != '-'))) {
      end = i + 2;
    }
    if (end == i) continue;
    names.push_back(text.substr(i, end - i));
    i = end - 1;
  }
  return names;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each row's line stands under its part's title, before the next title: "  ",
// the entry, at least two blanks, the row's help; the titles come in order.
TEST(HelpText, EveryRowOfTheOptionTableHasItsLineInItsPart) {
  const std::vector<std::string> lines = linesOf(helpText());
  std::vector<std::size_t> titleAt;
  for (int part = 0; part < helpParts; ++part) {
    const auto at = std::find(lines.begin(), lines.end(), std::string(helpPartTitle(part)));
    ASSERT_NE(at, lines.end()) << helpPartTitle(part);
    titleAt.push_back(static_cast<std::size_t>(at - lines.begin()));
  }
  EXPECT_TRUE(std::is_sorted(titleAt.begin(), titleAt.end()));
  titleAt.push_back(lines.size());
  std::size_t optionLines = 0;
  for (const std::string& line : lines) optionLines += line.rfind("  ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(optionLines, optionTable.size()) << "one line per row, and no other";
  for (const OptionRow& row : optionTable) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.help.empty()) << "a row without its help line";
    const std::string entry = helpEntry(row);
    EXPECT_EQ(entry.rfind(std::string(row.name), 0), 0u) << entry;
    const auto part = static_cast<std::size_t>(row.group);
    const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(titleAt[part]);
    const auto end = lines.begin() + static_cast<std::ptrdiff_t>(titleAt[part + 1]);
    const auto line = std::find_if(begin, end, [&](const std::string& l) {
      return l.rfind("  " + entry + "  ", 0) == 0 && l.size() >= row.help.size() &&
             l.compare(l.size() - row.help.size(), row.help.size(), row.help) == 0 &&
             l.find_first_not_of(' ', 2 + entry.size()) == l.size() - row.help.size();
    });
    EXPECT_NE(line, end) << "no line \"  " << entry << "  " << row.help << "\" under "
                         << helpPartTitle(static_cast<int>(part));
  }
}

TEST(HelpText, EntriesShowTheValueAsItIsWritten) {
  const struct {
    std::string_view name;
    std::string entry;
  } cases[] = {
      {"/O", "/O"},
      {"/BL", "/BLn"},
      {"/D", "/D, /Dn"},
      {"/T", "/T, /Tn"},
      {"/F", "/F0|1"},
      {"/G", "/G[m1 ... mn]"},
      {"/OB", "/OB[n,m]"},
      {"/OF", "/OF[file]"},
      {"--json", "--json=FILE"},
      {"--progress", "--progress"},
      {"--help", "--help, -h"},
      {"--version", "--version, -V"},
  };
  for (const auto& c : cases) {
    const auto row = std::find_if(optionTable.begin(), optionTable.end(),
                                  [&](const OptionRow& r) { return r.name == c.name; });
    ASSERT_NE(row, optionTable.end()) << c.name;
    EXPECT_EQ(helpEntry(*row), c.entry);
  }
}

// The help says which slash options may stand before /G; the parser takes
// exactly those there, and refuses every other one for the missing group.
TEST(HelpText, TheOrderRuleIsTheParsers) {
  const std::string text = helpText();
  const std::string lead = "/G must come before every other slash option but ";
  const std::size_t at = text.find(lead);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string list = text.substr(at + lead.size(), text.find('.', at) - at - lead.size());
  std::set<std::string> before;
  for (const std::string& name : optionNamesIn(list)) before.insert(name);
  EXPECT_EQ(before, (std::set<std::string>{"/O", "/T"}));
  for (const OptionRow& row : optionTable) {
    if (!isSlashOption(row) || row.name == option::group) continue;
    SCOPED_TRACE(row.name);
    Settings settings;
    std::string refusal;
    try {
      parseCommandLine({std::string(row.name), "/G[6]"}, settings);
    } catch (const CommandLineException& e) {
      refusal = e.reason;
    }
    if (before.count(std::string(row.name)) != 0) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_EQ(refusal,
                "Error in " + std::string(row.groupLabel) + " Option!  No group specified yet!");
    }
  }
}

TEST(HelpText, NamesTheVersionAndPointsToTheManualAndTheReadme) {
  const std::string text = helpText();
  EXPECT_EQ(text.rfind(std::string("Vandric ") + VANDRIC_VERSION + ": ", 0), 0u);
  EXPECT_NE(text.find("man vandric"), std::string::npos);
  EXPECT_NE(text.find("README"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

// The options the manual page's OPTIONS section names in its item tags
// ("/BLn", "--json=file"), unescaped, each as the row it selects; a short
// name ("-h") as written.
std::set<std::string> optionsOfTheManual(std::vector<std::string>* strays) {
  std::ifstream in(VANDRIC_MANUAL);
  EXPECT_TRUE(in.good()) << VANDRIC_MANUAL;
  std::set<std::string> named;
  bool inOptions = false;
  bool tag = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    if (line == ".TP") {
      tag = true;
      continue;
    }
    if (!tag) continue;
    tag = false;
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') continue;
      plain += line[i];
    }
    for (const std::string& written : optionNamesIn(plain)) {
      const OptionRow* row = written[0] == '-' ? longOptionNamed(written) : selectOption(written);
      if (row == nullptr)
        strays->push_back(written);
      else
        named.emplace(written.size() == 2 && written[0] == '-' ? written : row->name);
    }
  }
  return named;
}

TEST(ManualPage, NamesEveryOptionOfTheTableAndNoOther) {
  std::vector<std::string> strays;
  const std::set<std::string> named = optionsOfTheManual(&strays);
  EXPECT_EQ(strays, std::vector<std::string>{}) << "options the table does not hold";
  for (const OptionRow& row : optionTable)
    EXPECT_EQ(named.count(std::string(row.name)), 1u) << row.name << " has no item in the manual";
  // The short names of help and version are there too.
  for (const OptionRow& row : optionTable) {
    if (!row.shortName.empty()) {
      EXPECT_EQ(named.count(std::string(row.shortName)), 1u) << row.shortName;
    }
  }
}

// What the manual says of /OB is what the option does (see the order bound
// in the search): at most m copies before the closing term.
TEST(ManualPage, SaysWhatTheOrderBoundDoes) {
  std::ifstream in(VANDRIC_MANUAL);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(page.find("fewer than"), std::string::npos);
  EXPECT_NE(page.find("appears at most\n.I m\ntimes before the atom's closing term"),
            std::string::npos);
}

}  // namespace
}  // namespace vandric
