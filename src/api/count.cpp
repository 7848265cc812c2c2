#include <chrono>
#include <sstream>

#include <vandric/vandric.h>

#include "api/counts_of.h"
#include "api/group_invariants.h"
#include "api/run_settings.h"
#include "classes/class_tables.h"
#include "classes/cross_numbers.h"
#include "classes/statistics.h"
#include "classes/statistics_report.h"
#include "config/settings.h"
#include "runtime/run_search.h"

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

}  // namespace

Counts countsOf(const Settings& settings, const Statistics& statistics) {
  const Group& group = settings.group();
  Counts counts;
  counts.atoms = statistics.sequencesFound;
  counts.atomsByLength = statistics.lengthCounts;
  if (!statistics.lengthCounts.empty())
    counts.longestAtomFound = statistics.lengthCounts.rbegin()->first;
  // The same rule as the JSON document's and --invariants' (group_invariants.h).
  const GroupInvariants invariants = groupInvariants(settings, statistics);
  counts.davenportLowerBound = invariants.davenportStar;
  counts.davenportStar = invariants.davenportStar;
  counts.exhaustive = invariants.exhaustive;
  if (invariants.exhaustive)
    counts.davenportConstant = static_cast<std::int32_t>(invariants.davenport);
  counts.availableElements = settings.elements().availableCount();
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
    const CrossNumberSummary summary =
        summarizeCrossNumbers(statistics, group.moduli(), invariants.exhaustive);
    CrossNumbers& cross = counts.crossNumbers.emplace();
    for (const auto& [k, atoms] : summary.counts)
      cross.distribution.push_back({.crossNumber = rational(k), .atoms = atoms});
    if (!summary.counts.empty()) {
      cross.largest = rational(summary.counts.rbegin()->first);
      cross.smallest = rational(summary.counts.begin()->first);
    }
    cross.conjecturedLargest = rational(summary.conjecturedLargest);
    if (invariants.exhaustive) {
      cross.little = rational(invariants.little);
      cross.groupCrossNumber = rational(invariants.crossNumber);
    }
  }
  counts.sequencesIgnored = statistics.sequencesIgnored;
  counts.branchesPruned = statistics.branchesPruned;
  return counts;
}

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
