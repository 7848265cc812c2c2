#include "cli/option_table.h"

#include <algorithm>
#include <string>

#include "base/exception.h"
#include "config/settings.h"

namespace vandric {

namespace {

using G = OptionGroup;
using V = OptionValue;

constexpr OptionRow rows[] = {
    {.name = option::sequenceFile,
     .value = V::Bracket,
     .handler = handleSequenceFile,
     .groupLabel = "Sequence File",
     .usage = {"[file.txt]\tOutputs sequence information to \"file.txt\"",
               "X\t\tDon't output sequence data at all"},
     .group = G::Output,
     .valueForm = "[file]",
     .help = "the sequence file (default: the group's name + \".txt\"); /OFX: none",
     .spelledOut = "sequence-file"},
    {.name = option::statsFile,
     .value = V::Bracket,
     .handler = handleStatsFile,
     .groupLabel = "Stats File",
     .usage = {"[file.txt]\tOutputs statistics information to \"file.txt\""},
     .group = G::Output,
     .valueForm = "[file]",
     .help = "the statistics file (default: the group's name + \"{Stats}.txt\")",
     .spelledOut = "stats-file"},
    // The only option besides /G and /T that may come before the group.
    {.name = option::orders,
     .handler = handleOrders,
     .usage = {"\t\tCalculates orders class statistics for the group"},
     .group = G::Statistics,
     .help = "order-class statistics",
     .spelledOut = "orders"},
    {.name = option::multiplicities,
     .handler = handleMultiplicities,
     .groupLabel = "Multiplicity",
     .usage = {"\t\tCalculates multiplicity class statistics for the group"},
     .group = G::Statistics,
     .help = "multiplicity-class statistics (with /O, the combined classes too)",
     .spelledOut = "multiplicities"},
    {.name = option::format,
     .value = V::Attached,
     .handler = handleFormat,
     .groupLabel = "Sequence Format",
     .usage = {"0\t\tDisplay atoms in standard format",
               "1\t\tDisplay atoms in run length encoded format"},
     .group = G::Output,
     .valueForm = "0|1",
     .help = "sequence lines in standard (0) or run-length (1) form",
     .spelledOut = "format"},
    {.name = option::group,
     .value = V::Bracket,
     .handler = handleGroup,
     .usage = {"[m1 ... mn]\tSpecify group, (i.e. Z_m1+...+Z_mn)"},
     .group = G::Group,
     .valueForm = "[m1 ... mn]",
     .help = "the group Z_m1+...+Z_mn, each modulus dividing the next",
     .spelledOut = "group"},
    {.name = option::display,
     .value = V::Attached,
     .valueOptional = true,
     .handler = handleDisplay,
     .groupLabel = "Screen Display",
     .usage = {"\t\tDisplay output to screen",
               "n\t\tDisplay progress whenever the k <= n'th element changes"},
     .group = G::Output,
     .valueForm = "n",
     .help = "the atoms on the console; /Dn: when one of the first n terms changes",
     .spelledOut = "display"},
    {.name = option::lowerBound,
     .value = V::Attached,
     .handler = handleLowerBound,
     .groupLabel = "Lower Bound",
     .usage = {"n\t\tOnly search for sequences of length >= n"},
     .group = G::Restrictions,
     .valueForm = "n",
     .help = "only atoms of length at least n",
     .spelledOut = "lower-bound"},
    {.name = option::forbidOrder,
     .value = V::Attached,
     .handler = handleForbidOrder,
     .groupLabel = "Forbid Order",
     .usage = {"n\t\tForbid any element E where order(E) = n"},
     .group = G::Restrictions,
     .valueForm = "n",
     .help = "forbid every element of order n",
     .spelledOut = "forbid-order"},
    {.name = option::orderBound,
     .value = V::Bracket,
     .handler = handleOrderBound,
     .groupLabel = "Order Bound",
     .usage = {"[n,m]\tForbids any order n elements from appearing k>=m times"},
     .group = G::Restrictions,
     .valueForm = "[n,m]",
     .help = "an element of order n at most m times before the atom's closing term",
     .spelledOut = "order-bound"},
    {.name = option::requireElement,
     .value = V::Bracket,
     .handler = handleRequireElement,
     .groupLabel = "Require Element",
     .usage = {"[e]\t\tForces 'e' to appear in the sequence at least once"},
     .group = G::Restrictions,
     .valueForm = "[e]",
     .help = "only atoms that contain e (one integer per factor)",
     .spelledOut = "require-element"},
    {.name = option::forbidElement,
     .value = V::Bracket,
     .handler = handleForbidElement,
     .groupLabel = "Forbid Element",
     .usage = {"[e]\t\tForbids 'e' from appearing in the sequence"},
     .group = G::Restrictions,
     .valueForm = "[e]",
     .help = "forbid the element e (one integer per factor)",
     .spelledOut = "forbid-element"},
    // The leading element reads its element under the name of /RE, which is
    // just as long, so its errors name /RE and "Require Element".
    {.name = option::leadingElement,
     .value = V::Bracket,
     .handler = handleLeadingElement,
     .groupLabel = "Require Element",
     .group = G::Restrictions,
     .valueForm = "[e]",
     .help = "make e a leading element, first in the element order",
     .spelledOut = "leading-element"},
    {.name = option::inputFile,
     .value = V::Bracket,
     .handler = handleInputFile,
     .groupLabel = "Input File",
     .group = G::Output,
     .valueForm = "[file]",
     .help = "an input file name, shown in the summary; nothing is read",
     .spelledOut = "input-file"},
    {.name = option::crossNumbers,
     .handler = handleCrossNumbers,
     .groupLabel = "Cross Number",
     .group = G::Statistics,
     .help = "cross numbers: a field on every line and a section in the report",
     .spelledOut = "cross-numbers"},
    {.name = option::upperBound,
     .value = V::Attached,
     .handler = handleUpperBound,
     .groupLabel = "Upper Bound",
     .group = G::Restrictions,
     .valueForm = "n",
     .help = "only atoms of length at most n (0 or less: no bound)",
     .spelledOut = "upper-bound"},
    {.name = option::block,
     .value = V::Attached,
     .valueOptional = true,
     .handler = handleBlock,
     .groupLabel = "Block Algorithm",
     .group = G::Restrictions,
     .valueForm = "n",
     .help = "the block algorithm, with a block size (recorded, not used)",
     .spelledOut = "block"},
    {.name = option::threads,
     .value = V::Attached,
     .valueOptional = true,
     .handler = handleThreads,
     .group = G::RunsAndFiles,
     .valueForm = "n",
     .help = "search on n threads (/T, /T0: every core the process may run on)",
     .spelledOut = "threads"},

    {.name = option::help,
     .action = [](RunRequest& r, std::string) { r.help = true; },
     .group = G::Help,
     .help = "this text",
     .shortName = option::helpShort},
    {.name = option::version,
     .action = [](RunRequest& r, std::string) { r.version = true; },
     .group = G::Help,
     .help = "the name and version",
     .shortName = option::versionShort},
    {.name = option::json,
     .value = V::Long,
     .action = [](RunRequest& r, std::string file) { r.jsonFile = std::move(file); },
     .group = G::Output,
     .valueForm = "FILE",
     .help = "the report as one JSON document in FILE, once the run completed"},
    {.name = option::plot,
     .value = V::Long,
     .action = [](RunRequest& r, std::string file) { r.plotFile = std::move(file); },
     .group = G::Output,
     .valueForm = "FILE",
     .help = "the atoms by length as an SVG bar chart in FILE, once the run completed"},
    {.name = option::plotSize,
     .value = V::Long,
     .action = [](RunRequest& r, std::string size) { r.plotSize = std::move(size); },
     .group = G::Output,
     .valueForm = "WIDTHxHEIGHT",
     .help = "the plot's size in pixels (default: 840 wide, 360 high a chart)"},
    {.name = option::invariants,
     .action = [](RunRequest& r, std::string) { r.invariants = true; },
     .group = G::Statistics,
     .help = "after the report, D(G) and D*(G); with /C, K(G), K*(G) and k(G)"},
    {.name = option::index,
     .action = [](RunRequest& r, std::string) { r.index = true; },
     .group = G::Statistics,
     .help = "cyclic groups: the index of every atom, a field on every line and a section"},
    {.name = option::noWarnings,
     .action = [](RunRequest& r, std::string) { r.warningsShown = false; },
     .group = G::Output,
     .help = "no warning lines on standard error"},
    {.name = option::progress,
     .action = [](RunRequest& r, std::string) { r.progress = true; },
     .group = G::Output,
     .help = "the progress line on standard error, even where it is no terminal"},
    {.name = option::noProgress,
     .action = [](RunRequest& r, std::string) { r.progress = false; },
     .group = G::Output,
     .help = "no progress line, even on a terminal"},
    {.name = option::plainSearch,
     .action = [](RunRequest& r, std::string) { r.plainSearch = true; },
     .group = G::RunsAndFiles,
     .help = "search the whole tree where counting by orbits would apply"},
    {.name = option::checkpoint,
     .value = V::Long,
     .action = [](RunRequest& r, std::string file) { r.checkpointFile = std::move(file); },
     .group = G::RunsAndFiles,
     .valueForm = "FILE",
     .help = "count-only runs: keep the run's state in FILE"},
    {.name = option::resume,
     .value = V::Long,
     .action = [](RunRequest& r, std::string file) { r.resumeFile = std::move(file); },
     .group = G::RunsAndFiles,
     .valueForm = "FILE",
     .help = "continue the run that FILE holds"},
    {.name = option::checkpointInterval,
     .value = V::Long,
     .action = [](RunRequest& r,
                  std::string seconds) { r.checkpointInterval = std::move(seconds); },
     .group = G::RunsAndFiles,
     .valueForm = "SECONDS",
     .help = "seconds between checkpoints (default 60)"},
    {.name = option::outputCap,
     .value = V::Long,
     .action = [](RunRequest& r, std::string bytes) { r.outputCap = std::move(bytes); },
     .group = G::RunsAndFiles,
     .valueForm = "BYTES",
     .help = "output waiting its turn before the threads pause (K, M or G may follow)"},
    {.name = option::memory,
     .value = V::Long,
     .action = [](RunRequest& r, std::string size) { r.memory = std::move(size); },
     .group = G::RunsAndFiles,
     .valueForm = "SIZE",
     .help = "the run's memory budget (K, M or G may follow)"},
};

}  // namespace

const std::span<const OptionRow> optionTable = rows;

bool isSlashOption(const OptionRow& row) {
  return row.handler != nullptr;
}

const OptionRow* selectOption(std::string_view argument) {
  const OptionRow* best = nullptr;
  for (const OptionRow& row : optionTable) {
    if (isSlashOption(row) && startsWith(argument, row.name) &&
        (best == nullptr || row.name.size() > best->name.size()))
      best = &row;
  }
  return best;
}

const OptionRow* longOptionNamed(std::string_view name) {
  for (const OptionRow& row : optionTable)
    if (!isSlashOption(row) &&
        (row.name == name || (!row.shortName.empty() && row.shortName == name)))
      return &row;
  return nullptr;
}

namespace {

// The fewest single-character insertions, removals, changes and swaps of
// neighbours that turn one text into the other: the typos a name can have.
std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::size_t width = b.size() + 1;
  std::vector<std::size_t> d((a.size() + 1) * width);
  const auto at = [&d, width](std::size_t i, std::size_t j) -> std::size_t& {
    return d[i * width + j];
  };
  for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      at(i, j) = std::min(
          {at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
    }
  return at(a.size(), b.size());
}

// The word a long option of the row is, or would be, named with.
std::string_view wordOf(const OptionRow& row) {
  return isSlashOption(row) ? row.spelledOut : row.name.substr(2);
}

std::string writtenWith(const OptionRow& row, const std::string* value) {
  std::string text(row.name);
  if (!isSlashOption(row)) return value != nullptr ? text + "=" + *value : text;
  switch (row.value) {
    case OptionValue::None:
      return text;
    case OptionValue::Attached:
      return text + (value != nullptr ? *value : std::string(row.valueForm));
    case OptionValue::Bracket:
    case OptionValue::Long:
      return value != nullptr ? text + "[" + *value + "]" : text + std::string(row.valueForm);
  }
  return text;
}

}  // namespace

std::string meantOption(std::string_view name, const std::string* value) {
  const std::string_view word = name.substr(std::min<std::size_t>(2, name.size()));
  // The one option whose word the name begins ("--no-warn"), else the
  // nearest by a typo or two, when the word is long enough for the typos
  // not to be most of it.
  const OptionRow* meant = nullptr;
  int beginning = 0;
  if (word.size() >= 3)
    for (const OptionRow& row : optionTable)
      if (startsWith(wordOf(row), word)) {
        meant = &row;
        ++beginning;
      }
  if (beginning != 1) {
    meant = nullptr;
    std::size_t nearest = 3;
    for (const OptionRow& row : optionTable) {
      const std::size_t distance = editDistance(word, wordOf(row));
      if (distance < nearest && 2 * distance < wordOf(row).size()) {
        nearest = distance;
        meant = &row;
      }
    }
  }
  return meant != nullptr ? writtenWith(*meant, value) : "";
}

void warnIgnored(Settings& settings, std::string_view argument,
                 const std::vector<std::string>& ignored) {
  if (ignored.empty()) return;
  std::string text = "warning: " + quoted(argument) + ": ignored ";
  for (std::size_t i = 0; i < ignored.size(); ++i) text += (i > 0 ? ", " : "") + quoted(ignored[i]);
  settings.request.warnings.push_back(std::move(text));
}

void warnIgnored(Settings& settings, std::string_view name, const BracketList& list,
                 std::vector<std::string> ignored) {
  if (!unreadPart(list.rest).empty()) ignored.emplace_back(unreadPart(list.rest));
  warnIgnored(settings, bracketArgument(name, list), ignored);
}

void warnUnread(Settings& settings, std::string_view argument, std::size_t read) {
  const std::string_view unread = unreadPart(argument.substr(std::min(read, argument.size())));
  if (!unread.empty())
    warnIgnored(settings, argument, std::vector<std::string>{std::string(unread)});
}

void requireGroup(const Settings& settings, std::string_view what) {
  // Handlers whose row has a label use settings.group() without a test of their own and rely on
  // this check having passed.
  if (settings.hasGroup()) return;
  std::string reason = "Error in ";
  reason += what;
  reason += " Option!  No group specified yet!";
  throw CommandLineException(std::move(reason));
}

}  // namespace vandric
