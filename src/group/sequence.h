#pragma once

#include <vector>

#include "group/element.h"

namespace vandric {

// A sequence of elements; an element may occur several times. The search
// hands sequences on in nondecreasing element order only.
using Sequence = std::vector<Element>;

}  // namespace vandric
