#pragma once

#include <cstdint>

namespace vandric {

// An element of a group, named by its dense index: the residues of its
// factors read as a mixed-radix number, first factor most significant and the
// last varying fastest. Index order is therefore value order, and equal
// indices are equal elements; everything else about an element (its residues,
// order, negative, text, whether it leads or is available) is kept by its
// group in flat arrays or worked out from the index.
using Element = std::int32_t;

}  // namespace vandric
