#pragma once

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "classes/class_tables.h"
#include "config/element_choice.h"
#include "group/group.h"
#include "group/sequence.h"

namespace vandric {

// For each distinct element of a sequence, how often it occurs, in element
// order.
using MultiplicityMap = std::vector<std::pair<Element, std::int32_t>>;

// The classes and the text forms of one sequence, worked out from its terms
// through the group's own operations (classes interned in `classes`): the
// plain way, which the search's incremental class states and its line
// building are checked against.
const OrderClass& orderClassOf(const Group& group, const Sequence& sequence,
                               ClassInterner& classes);
void fillMultiplicityMap(const ElementChoice& elements, const Sequence& sequence,
                         MultiplicityMap& map);
const MultiplicityClass& multiplicityClassOf(const MultiplicityMap& map, ClassInterner& classes);

// Terms joined by " + ".
std::ostream& writeStandardForm(std::ostream& out, const Group& group, const Sequence& sequence);
// Distinct elements in element order joined by " + ", "^k" when k > 1.
std::ostream& writeRunLengthForm(std::ostream& out, const Group& group, const MultiplicityMap& map);

}  // namespace vandric
