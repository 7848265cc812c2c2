#include "app/run_summary.h"

#include <vector>

#include "config/output_format.h"

namespace vandric {

std::string runSummaryText(const Settings& settings) {
  const Group& group = settings.group();
  std::string out;
  out += "Group: " + group.name() + "\n";
  out += "Order of group: " + std::to_string(group.elementCount()) + "\n";
  out += "Number of available sequence elements: " +
         std::to_string(settings.elements().availableCount()) + "\n";
  if (settings.hasInputFile())
    out += "Using input file " + settings.inputFileName() + "\n";
  else
    out += "No input file specified.  Calculating...\n";
  if (settings.sequenceOutput)
    out += "Sending sequence output to " + settings.sequenceFileName() + "\n";
  if (settings.hasStatsFile())
    out += "Sending statistics output to " + settings.statsFileName() + "\n";
  out += "Display Format: ";
  out += formatName(settings.format);
  out += "\n";
  std::vector<std::string> shown;
  if (settings.crossNumbers) shown.push_back("Cross Numbers");
  if (settings.multiplicityClassStatistics) shown.push_back("Multiplicities");
  if (settings.orderClassStatistics) shown.push_back("Orders");
  if (!shown.empty()) {
    out += "Display: ";
    for (std::size_t i = 0; i < shown.size(); ++i) out += (i > 0 ? ", " : "") + shown[i];
    out += "\n";
  }
  return out;
}

}  // namespace vandric
