#include <algorithm>

#include "group/group.h"
#include "stats/class_tables.h"

namespace vandric {

// The scratch class keeps its capacity between calls, so that classifying a
// sequence whose class is already interned allocates nothing.
const OrderClass& Group::orderClassOf(const Sequence& sequence) const {
  auto& entries = classes.scratchOrderClass.entries;
  entries.clear();
  for (std::int32_t d : divisors) entries.emplace_back(d, 0);
  std::sort(entries.begin(), entries.end());
  for (ElementHandle term : sequence) {
    const std::int32_t o = order(term);
    auto it = std::lower_bound(
        entries.begin(), entries.end(), o,
        [](const std::pair<std::int32_t, std::int32_t>& e, std::int32_t d) { return e.first < d; });
    // Every element order divides the exponent, so the entry is normally there.
    if (it == entries.end() || it->first != o) it = entries.emplace(it, o, 0);
    ++it->second;
  }
  return classes.intern(classes.scratchOrderClass);
}

void Group::fillMultiplicityMap(const Sequence& sequence, MultiplicityMap& map) const {
  for (ElementHandle term : sequence) ++map[term];
}

const MultiplicityClass& Group::multiplicityClassOf(const MultiplicityMap& map) const {
  auto& multiplicities = classes.scratchMultiplicityClass.multiplicities;
  multiplicities.clear();
  for (const auto& entry : map) multiplicities.push_back(entry.second);
  std::sort(multiplicities.begin(), multiplicities.end());
  return classes.intern(classes.scratchMultiplicityClass);
}

}  // namespace vandric
