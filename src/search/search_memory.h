#pragma once

#include <cstddef>
#include <cstdint>

namespace vandric {

class Group;
class Settings;

// What a search will hold, worked out from the group and the settings before
// any of it is allocated, so that a search that cannot fit is refused at once
// instead of growing until the machine runs out.
struct SearchFootprint {
  std::size_t tables = 0;     // shared by the threads: compiled tables, translation masks
  std::size_t perThread = 0;  // one thread's frames down to the deepest node
  std::int32_t deepest = 0;   // the longest atom the search can find; nodes lie shallower
};

// `lines` says whether the run builds sequence lines (and so needs the
// element texts).
SearchFootprint searchFootprint(const Group& group, const Settings& settings, bool lines);

// The memory this process may use: the physical memory, or less where an
// address-space or data-size limit says so.
std::size_t memoryAllowance();

// Raises RunException("Not enough memory.") when the search cannot fit in
// `memory` bytes (0: the allowance) even on one thread: when the shared
// tables, or one thread's frames down to the deepest node, would take more
// than their part of it.
void requireSearchFits(const SearchFootprint& footprint, std::size_t memory);

// The share of the allowance that each of the two large parts of a search,
// the shared tables and the frames of all threads together, may take.
inline std::size_t partOfAllowance(std::size_t memory) {
  return memory != 0 ? memory / 4 : ~std::size_t{0};
}

}  // namespace vandric
