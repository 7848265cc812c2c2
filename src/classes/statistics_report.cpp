#include "classes/statistics_report.h"

#include <sstream>

#include "classes/cross_numbers.h"

namespace vandric {

namespace {

// The class lines say "element(s)" although they count sequences.
void writeElementCount(std::ostream& out, std::int64_t count) {
  out << count << " element" << (count != 1 ? "s" : "") << '\n';
}

}  // namespace

bool searchedEveryZeroSumFreeSequence(const Settings& settings) {
  const Group& group = settings.group();
  return settings.lowerBound <= 2 &&
         (settings.upperBound <= 0 || settings.upperBound >= group.elementCount()) &&
         group.availableCount() == group.elementCount() - 1 && settings.requiredElements.empty() &&
         settings.orderBounds.empty();
}

std::string statisticsReportText(const Settings& settings, const Statistics& statistics) {
  std::ostringstream out;
  out << "----------Statistics----------\n";
  out << statistics.sequencesFound << " total sequences found\n";
  for (const auto& [length, count] : statistics.lengthCounts) {
    out << "Length " << length << ": " << count << " total sequences\n";
  }
  out << '\n';

  if (settings.orderClassStatistics) {
    out << "----------Order Class Statistics----------\n";
    for (const auto& [orderClass, count] : statistics.orderClassCounts) {
      writeOrderClass(out, *orderClass) << '\t';
      writeElementCount(out, count);
    }
    out << statistics.orderClassCounts.size() << " distinct order classes.\n\n";
  }

  if (settings.multiplicityClassStatistics) {
    out << "----------Multiplicity Class Statistics----------\n";
    for (const auto& [multiplicityClass, count] : statistics.multiplicityClassCounts) {
      writeMultiplicityClass(out, *multiplicityClass) << '\t';
      writeElementCount(out, count);
    }
    out << statistics.multiplicityClassCounts.size() << " distinct multiplicity classes.\n\n";
  }

  if (settings.orderClassStatistics && settings.multiplicityClassStatistics) {
    out << "----------Combined Order/Multiplicity Class Statistics----------\n";
    for (const auto& [combined, count] : statistics.combinedClassCounts) {
      writeMultiplicityClass(out, *combined.multiplicity) << '\t';
      writeOrderClass(out, *combined.order) << "\t- ";
      writeElementCount(out, count);
    }
    out << statistics.combinedClassCounts.size()
        << " distinct combined order/multiplicity classes.\n\n";
  }

  if (settings.crossNumbers) {
    out << crossNumberReport(statistics.orderClassCounts, settings.group().moduli(),
                             searchedEveryZeroSumFreeSequence(settings));
  }

  // The counters are doubles and print in the stream's default notation
  // (1.5e+06 from a million up).
  out << '\n';
  out << statistics.branchesPruned << " branches pruned\n";
  out << statistics.sequencesIgnored << " minimal zero sequences ignored\n";
  return out.str();
}

}  // namespace vandric
