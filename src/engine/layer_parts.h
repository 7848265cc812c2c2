#pragma once

#include <algorithm>
#include <cstddef>

namespace vandric {

// A layer's k and j, and j as it divides (1 for j = 0, the subtrees not
// counted by a stabiliser's orbits): an atom counted in layer L stands for
// k * divisor of the counts made.
struct LayerParts {
  std::size_t k;
  std::size_t divisor;  // max(j, 1)
};
inline LayerParts layerParts(std::size_t layer, std::size_t split) {
  return {layer / split, std::max<std::size_t>(layer % split, 1)};
}

}  // namespace vandric
