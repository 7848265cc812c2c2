#include "support/class_of_sequence.h"

#include <algorithm>

namespace vandric {

// The scratch class keeps its capacity between calls, so that classifying a
// sequence whose class is already interned allocates nothing.
const OrderClass& orderClassOf(const Group& group, const Sequence& sequence,
                               ClassInterner& classes) {
  auto& entries = classes.scratchOrderClass.entries;
  entries.clear();
  for (std::int32_t d : group.divisors()) entries.emplace_back(d, 0);
  // The binary search below needs ascending orders. A divisor that no term has keeps count 0: with
  // divisors 2, 3 and 6, terms of orders 6, 6 and 3 give (2,0) (3,1) (6,2).
  std::sort(entries.begin(), entries.end());
  for (Element term : sequence) {
    const std::int32_t o = group.order(term);
    auto it = std::lower_bound(
        entries.begin(), entries.end(), o,
        [](const std::pair<std::int32_t, std::int32_t>& e, std::int32_t d) { return e.first < d; });
    // Every element order divides the exponent, so the entry is normally there.
    if (it == entries.end() || it->first != o) it = entries.emplace(it, o, 0);
    // After an insertion, `it` points at the new zero entry, so both cases count here.
    ++it->second;
  }
  return classes.intern(classes.scratchOrderClass);
}

void fillMultiplicityMap(const ElementChoice& elements, const Sequence& sequence,
                         MultiplicityMap& map) {
  for (Element term : sequence) {
    auto it =
        std::find_if(map.begin(), map.end(), [term](const auto& e) { return e.first == term; });
    if (it != map.end()) {
      ++it->second;
    } else {
      map.emplace_back(term, 1);
    }
  }
  std::sort(map.begin(), map.end(),
            [&elements](const auto& a, const auto& b) { return elements.less(a.first, b.first); });
}

const MultiplicityClass& multiplicityClassOf(const MultiplicityMap& map, ClassInterner& classes) {
  auto& multiplicities = classes.scratchMultiplicityClass.multiplicities;
  multiplicities.clear();
  for (const auto& entry : map) multiplicities.push_back(entry.second);
  // Sorting drops which element had which count, so counts 2, 1 and 1, 2 give the same class.
  std::sort(multiplicities.begin(), multiplicities.end());
  return classes.intern(classes.scratchMultiplicityClass);
}

std::ostream& writeStandardForm(std::ostream& out, const Group& group, const Sequence& sequence) {
  bool first = true;
  for (Element term : sequence) {
    if (!first) out << " + ";
    group.write(out, term);
    first = false;
  }
  return out;
}

std::ostream& writeRunLengthForm(std::ostream& out, const Group& group,
                                 const MultiplicityMap& map) {
  bool first = true;
  for (const auto& [element, count] : map) {
    if (!first) out << " + ";
    group.write(out, element);
    if (count > 1) out << '^' << count;
    first = false;
  }
  return out;
}

}  // namespace vandric
