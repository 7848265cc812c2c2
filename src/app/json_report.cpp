#include "app/json_report.h"

#include <algorithm>
#include <sstream>

#include "api/group_invariants.h"
#include "classes/class_tables.h"
#include "classes/cross_numbers.h"
#include "classes/index_report.h"
#include "classes/statistics_report.h"

#if VANDRIC_HAS_JSON
#include <nlohmann/json.hpp>
#endif

namespace vandric {

#if VANDRIC_HAS_JSON

namespace {

std::string orderText(const OrderClass& c) {
  std::ostringstream out;
  writeOrderClass(out, c);
  return out.str();
}

std::string multiplicityText(const MultiplicityClass& c) {
  std::ostringstream out;
  writeMultiplicityClass(out, c);
  return out.str();
}

nlohmann::ordered_json orderCounts(const OrderClass& c) {
  // Starts as an explicit object so that a class without entries gives {} and not null. JSON keys
  // are strings, hence the conversion of the divisor.
  nlohmann::ordered_json counts = nlohmann::ordered_json::object();
  for (const auto& [divisor, count] : c.entries) counts[std::to_string(divisor)] = count;
  return counts;
}

}  // namespace

bool jsonAvailable() {
  return true;
}

std::string jsonReportText(const Settings& settings, const Statistics& statistics,
                           const RunFacts& facts) {
  using Json = nlohmann::ordered_json;
  const Group& group = settings.group();
  Json doc;
  doc["program"] = "Vandric";
  doc["version"] = VANDRIC_VERSION;
  doc["group"] = {{"moduli", group.moduli()},
                  {"order", group.elementCount()},
                  {"availableElements", settings.elements().availableCount()}};

  Json required = Json::array();
  for (Element e : settings.requiredElements) required.push_back(group.text(e));
  Json leading = Json::array();
  for (Element e : settings.elements().leadingElements()) leading.push_back(group.text(e));
  Json bounds = Json::object();
  for (const auto& [order, bound] : settings.orderBounds) bounds[std::to_string(order)] = bound;
  doc["settings"] = {
      {"arguments", facts.arguments},
      {"lowerBound", settings.lowerBound},
      {"upperBound", settings.upperBound},
      {"forbiddenOrders", settings.elements().forbiddenOrders()},
      {"requiredElements", required},
      {"leadingElements", leading},
      {"orderBounds", bounds},
      {"orderClasses", settings.orderClassStatistics},
      {"multiplicityClasses", settings.multiplicityClassStatistics},
      {"crossNumbers", settings.crossNumbers},
      {"format", settings.format == OutputFormat::RunLength ? "run length" : "standard"},
      {"sequenceFile", settings.sequenceOutput ? Json(settings.sequenceFileName()) : Json(nullptr)},
      {"statisticsFile", settings.statsFileName()}};

  if (settings.request.index) doc["settings"]["index"] = true;

  doc["atoms"] = statistics.sequencesFound;
  Json lengths = Json::object();
  for (const auto& [length, count] : statistics.lengthCounts)
    lengths[std::to_string(length)] = count;
  doc["atomsByLength"] = lengths;
  doc["longestAtomFound"] = statistics.lengthCounts.empty()
                                ? Json(nullptr)
                                : Json(statistics.lengthCounts.rbegin()->first);
  // D*(G), a lower bound of D(G), under the name it has always had here.
  const GroupInvariants invariants = groupInvariants(settings, statistics);
  doc["davenportLowerBound"] = invariants.davenportStar;
  doc["exhaustive"] = invariants.exhaustive;
  doc["davenportConstant"] = invariants.exhaustive ? Json(invariants.davenport) : Json(nullptr);
  doc["davenportStar"] = invariants.davenportStar;

  if (settings.orderClassStatistics) {
    Json classes = Json::array();
    for (const auto& [c, count] : statistics.orderClassCounts)
      classes.push_back(
          {{"class", orderText(*c)}, {"termsByOrder", orderCounts(*c)}, {"atoms", count}});
    doc["orderClasses"] = classes;
  }
  if (settings.multiplicityClassStatistics) {
    Json classes = Json::array();
    for (const auto& [c, count] : statistics.multiplicityClassCounts)
      classes.push_back({{"class", multiplicityText(*c)},
                         {"multiplicities", c->multiplicities},
                         {"atoms", count}});
    doc["multiplicityClasses"] = classes;
  }
  if (settings.orderClassStatistics && settings.multiplicityClassStatistics) {
    Json classes = Json::array();
    for (const auto& [c, count] : statistics.combinedClassCounts)
      classes.push_back({{"multiplicityClass", multiplicityText(*c.multiplicity)},
                         {"orderClass", orderText(*c.order)},
                         {"atoms", count}});
    doc["combinedClasses"] = classes;
  }
  if (settings.crossNumbers) {
    const CrossNumberSummary summary =
        summarizeCrossNumbers(statistics, group.moduli(), invariants.exhaustive);
    Json distribution = Json::array();
    for (const auto& [k, count] : summary.counts)
      distribution.push_back({{"crossNumber", fractionText(k)}, {"atoms", count}});
    Json cross = {
        {"distribution", distribution},
        {"largest", summary.counts.empty() ? Json(nullptr)
                                           : Json(fractionText(summary.counts.rbegin()->first))},
        {"smallest", summary.counts.empty() ? Json(nullptr)
                                            : Json(fractionText(summary.counts.begin()->first))},
        {"conjecturedLargest", fractionText(summary.conjecturedLargest)},
        // k(G) and K(G) where the search covered every atom: the atoms
        // found give both (see groupInvariants).
        {"littleCrossNumber",
         invariants.exhaustive ? Json(fractionText(invariants.little)) : Json(nullptr)},
        {"groupCrossNumber",
         invariants.exhaustive ? Json(fractionText(invariants.crossNumber)) : Json(nullptr)}};
    doc["crossNumbers"] = cross;
  }
  if (settings.request.index) {
    Json distribution = Json::array();
    for (const auto& [index, count] : atomsByIndex(statistics))
      distribution.push_back({{"index", index}, {"atoms", count}});
    Json perLength = Json::array();
    for (const auto& [length, indices] : atomsByLengthAndIndex(statistics))
      for (const auto& [index, count] : indices)
        perLength.push_back({{"length", length}, {"index", index}, {"atoms", count}});
    doc["indices"] = {{"distribution", distribution}, {"byLength", perLength}};
  }
  doc["sequencesIgnored"] = statistics.sequencesIgnored;
  doc["branchesPruned"] = statistics.branchesPruned;
  doc["threads"] = facts.threads;
  doc["wallSeconds"] = facts.wallSeconds;
  return doc.dump(2) + "\n";
}

#else

bool jsonAvailable() {
  return false;
}

// Keeps the same signature, so callers compile either way; the empty result is not a JSON
// document.
std::string jsonReportText(const Settings&, const Statistics&, const RunFacts&) {
  return "";
}

#endif

}  // namespace vandric
