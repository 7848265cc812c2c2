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
  line(option::sequenceFile, "[file.txt]\tOutputs sequence information to \"file.txt\"");
  line(option::sequenceFile, "X\t\tDon't output sequence data at all");
  line(option::statsFile, "[file.txt]\tOutputs statistics information to \"file.txt\"");
  line(option::orders, "\t\tCalculates orders class statistics for the group");
  line(option::multiplicities, "\t\tCalculates multiplicity class statistics for the group");
  line(option::format, "0\t\tDisplay atoms in standard format");
  line(option::format, "1\t\tDisplay atoms in run length encoded format");
  line(option::group, "[m1 ... mn]\tSpecify group, (i.e. Z_m1+...+Z_mn)");
  line(option::display, "\t\tDisplay output to screen");
  line(option::display, "n\t\tDisplay progress whenever the k <= n'th element changes");
  line(option::lowerBound, "n\t\tOnly search for sequences of length >= n");
  line(option::forbidOrder, "n\t\tForbid any element E where order(E) = n");
  line(option::orderBound, "[n,m]\tForbids any order n elements from appearing k>=m times");
  line(option::requireElement, "[e]\t\tForces 'e' to appear in the sequence at least once");
  line(option::forbidElement, "[e]\t\tForbids 'e' from appearing in the sequence");
  return text;
}

}  // namespace

const std::string& usageText() {
  static const std::string text = buildUsageText();
  return text;
}

}  // namespace vandric
