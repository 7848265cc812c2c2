/*
 * Maps a command-line argument to the handler that carries it out, through one constant table that
 * also supplies the lines of the usage text. For an argument that begins with an option name,
 * parseCommandLine asks selectOption for the row, lets requireGroup refuse a labelled row while no
 * group is set, and then calls the row's handler. Handlers pass the unread parts of a value to
 * warnIgnored, which records a warning and lets the run go on.
 */
#include "cli/option_table.h"

#include <algorithm>
#include <string>

#include "base/exception.h"
#include "config/settings.h"

namespace vandric {

// The row count stands here and in the header, so a new row must raise both. A count above the
// rows written would leave rows with an empty name, which every argument begins with, and a null
// handler. The empty group label lets /O, /G and /T run before a group exists.
const std::array<OptionRow, 18> optionTable = {{
    {option::sequenceFile,
     handleSequenceFile,
     "Sequence File",
     {"[file.txt]\tOutputs sequence information to \"file.txt\"",
      "X\t\tDon't output sequence data at all"}},
    {option::statsFile,
     handleStatsFile,
     "Stats File",
     {"[file.txt]\tOutputs statistics information to \"file.txt\""}},
    // The only option besides /G that may come before the group.
    {option::orders, handleOrders, "", {"\t\tCalculates orders class statistics for the group"}},
    {option::multiplicities,
     handleMultiplicities,
     "Multiplicity",
     {"\t\tCalculates multiplicity class statistics for the group"}},
    {option::format,
     handleFormat,
     "Sequence Format",
     {"0\t\tDisplay atoms in standard format", "1\t\tDisplay atoms in run length encoded format"}},
    {option::group, handleGroup, "", {"[m1 ... mn]\tSpecify group, (i.e. Z_m1+...+Z_mn)"}},
    {option::display,
     handleDisplay,
     "Screen Display",
     {"\t\tDisplay output to screen",
      "n\t\tDisplay progress whenever the k <= n'th element changes"}},
    {option::lowerBound,
     handleLowerBound,
     "Lower Bound",
     {"n\t\tOnly search for sequences of length >= n"}},
    {option::forbidOrder,
     handleForbidOrder,
     "Forbid Order",
     {"n\t\tForbid any element E where order(E) = n"}},
    {option::orderBound,
     handleOrderBound,
     "Order Bound",
     {"[n,m]\tForbids any order n elements from appearing k>=m times"}},
    {option::requireElement,
     handleRequireElement,
     "Require Element",
     {"[e]\t\tForces 'e' to appear in the sequence at least once"}},
    {option::forbidElement,
     handleForbidElement,
     "Forbid Element",
     {"[e]\t\tForbids 'e' from appearing in the sequence"}},
    // The leading element reads its element under the name of /RE, which is
    // just as long, so its errors name /RE and "Require Element".
    {option::leadingElement, handleLeadingElement, "Require Element", {}},
    {option::inputFile, handleInputFile, "Input File", {}},
    {option::crossNumbers, handleCrossNumbers, "Cross Number", {}},
    {option::upperBound, handleUpperBound, "Upper Bound", {}},
    {option::block, handleBlock, "Block Algorithm", {}},
    {option::threads, handleThreads, "", {}},
}};

const OptionRow* selectOption(std::string_view argument) {
  const OptionRow* best = nullptr;
  // For "/OFS[a]" the rows /OFS, /OF and /O all match, and the longest wins wherever it stands, so
  // the table is free to follow the order of the usage text.
  for (const OptionRow& row : optionTable) {
    if (startsWith(argument, row.name) && (best == nullptr || row.name.size() > best->name.size()))
      best = &row;
  }
  return best;
}

void warnIgnored(Settings& settings, std::string_view argument,
                 const std::vector<std::string>& ignored) {
  // Handlers call this whether or not something was left over, so the empty case must add nothing.
  if (ignored.empty()) return;
  std::string text = "warning: " + quoted(argument) + ": ignored ";
  for (std::size_t i = 0; i < ignored.size(); ++i) text += (i > 0 ? ", " : "") + quoted(ignored[i]);
  settings.warnings.push_back(std::move(text));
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
