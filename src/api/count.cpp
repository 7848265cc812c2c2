#include <chrono>
#include <sstream>

#include <vandric/vandric.h>

#include "api/run_settings.h"
#include "classes/class_tables.h"
#include "classes/cross_numbers.h"
#include "classes/statistics.h"
#include "classes/statistics_report.h"
#include "config/settings.h"
#include "search/run_search.h"

namespace vandric {

namespace {

Rational rational(const Fraction& f) {
  return Rational{f.numerator, f.denominator};
}

template <class Class>
std::string nameOf(const Class& c, std::ostream& (*write)(std::ostream&, const Class&)) {
  std::ostringstream out;
  write(out, c);
  return out.str();
}

// D(G) is the longest atom where every atom was searched: nothing withheld
// or required, no order bound, and a length bound that cut nothing, the
// longest atom found being shorter than it.
std::optional<std::int32_t> davenportConstantOf(const Settings& settings,
                                                const std::optional<std::int32_t>& longest) {
  const Group& group = settings.group();
  if (!longest || group.availableCount() != group.elementCount() - 1 ||
      !settings.requiredElements.empty() || !settings.orderBounds.empty())
    return std::nullopt;
  if (settings.upperBound > 0 && *longest >= settings.upperBound) return std::nullopt;
  return longest;
}

// The numbers of the report, in the JSON document's terms.
Counts countsOf(const Settings& settings, const Statistics& statistics) {
  const Group& group = settings.group();
  Counts counts;
  counts.atoms = statistics.sequencesFound;
  counts.atomsByLength = statistics.lengthCounts;
  if (!statistics.lengthCounts.empty())
    counts.longestAtomFound = statistics.lengthCounts.rbegin()->first;
  counts.davenportLowerBound = 1;
  for (std::int32_t m : group.moduli()) counts.davenportLowerBound += m - 1;
  counts.davenportConstant = davenportConstantOf(settings, counts.longestAtomFound);
  counts.availableElements = group.availableCount();
  if (settings.orderClassStatistics) {
    auto& classes = counts.orderClasses.emplace();
    for (const auto& [c, atoms] : statistics.orderClassCounts) {
      OrderClassCount entry{
          .name = nameOf(*c, writeOrderClass), .termsByOrder = {}, .atoms = atoms};
      for (const auto& [divisor, terms] : c->entries) entry.termsByOrder[divisor] = terms;
      classes.push_back(std::move(entry));
    }
  }
  if (settings.multiplicityClassStatistics) {
    auto& classes = counts.multiplicityClasses.emplace();
    for (const auto& [c, atoms] : statistics.multiplicityClassCounts)
      classes.push_back({.name = nameOf(*c, writeMultiplicityClass),
                         .multiplicities = c->multiplicities,
                         .atoms = atoms});
  }
  if (settings.orderClassStatistics && settings.multiplicityClassStatistics) {
    auto& classes = counts.combinedClasses.emplace();
    for (const auto& [c, atoms] : statistics.combinedClassCounts)
      classes.push_back({.multiplicityClass = nameOf(*c.multiplicity, writeMultiplicityClass),
                         .orderClass = nameOf(*c.order, writeOrderClass),
                         .atoms = atoms});
  }
  if (settings.crossNumbers) {
    const CrossNumberSummary summary = summarizeCrossNumbers(
        statistics, group.moduli(), searchedEveryZeroSumFreeSequence(settings));
    CrossNumbers& cross = counts.crossNumbers.emplace();
    for (const auto& [k, atoms] : summary.counts)
      cross.distribution.push_back({.crossNumber = rational(k), .atoms = atoms});
    if (!summary.counts.empty()) {
      cross.largest = rational(summary.counts.rbegin()->first);
      cross.smallest = rational(summary.counts.begin()->first);
    }
    cross.conjecturedLargest = rational(summary.conjecturedLargest);
    if (summary.complete) cross.little = rational(summary.little);
  }
  counts.sequencesIgnored = statistics.sequencesIgnored;
  counts.branchesPruned = statistics.branchesPruned;
  return counts;
}

}  // namespace

Counts count(const AbelianGroup& group, const Request& request) {
  try {
    Settings settings;
    fillSettings(settings, group, request, false);
    requireRunFits(settings, request, false);
    Statistics statistics;
    const auto start = std::chrono::steady_clock::now();
    const SearchOutcome outcome =
        runSearch(settings.group(), settings, nullptr, nullptr, statistics, searchLimits(request),
                  nullptr, nullptr, progressReport(request));
    if (outcome.stopRequested)
      throw Stopped("The run was stopped before the search was complete: " +
                        std::to_string(outcome.partialAtoms) +
                        " atoms counted so far (a partial count).",
                    outcome.partialAtoms);
    if (!outcome.complete) throw Error("The search ended before it was complete.");
    Counts counts = countsOf(settings, statistics);
    counts.threads = outcome.threads;
    counts.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return counts;
  } catch (...) {
    throwAsLibraryError(std::current_exception());
  }
}

}  // namespace vandric
