#pragma once

#include "classes/class_tables.h"
#include "group/group.h"
#include "group/sequence.h"

namespace vandric {

// The classes of one sequence, worked out from its terms through the group's
// own operations and interned in `classes`: the plain way, which the search's
// incremental class states are checked against.
const OrderClass& orderClassOf(const Group& group, const Sequence& sequence,
                               ClassInterner& classes);
void fillMultiplicityMap(const Sequence& sequence, MultiplicityMap& map);
const MultiplicityClass& multiplicityClassOf(const MultiplicityMap& map, ClassInterner& classes);

}  // namespace vandric
