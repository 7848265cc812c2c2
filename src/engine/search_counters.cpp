#include "engine/search_counters.h"

#include <algorithm>
#include <memory>

namespace vandric {

SearchCounters::SearchCounters(const SearchShared& shared)
    : classes(shared.classMoves
                  ? shared.classMoves
                  : std::make_shared<ClassMoves>(
                        shared.tables.divisors,
                        shared.orderClasses ? shared.tables.orderIndex : shared.tables.noOrders,
                        shared.orderClasses, shared.multiplicityClasses, shared.classStateLimit)) {}

std::size_t SearchCounters::rowLength(const SearchTables& tables) {
  std::size_t longest = static_cast<std::size_t>(tables.size) + 1;
  if (tables.upperBound >= 1)
    longest = std::min(longest, static_cast<std::size_t>(tables.upperBound));
  return longest + 1;
}

std::size_t SearchCounters::rows(std::size_t countLayers) {
  // The count loop adds to the rows of a node's layer and the two above it
  // whether or not a child lands there, so two rows to spare.
  return countLayers > 1 ? countLayers + 2 : 1;
}

void SearchCounters::growIndexRows(std::int32_t index) {
  indexCounts.resize((static_cast<std::size_t>(index) + 1) * indexStride, 0);
}

}  // namespace vandric
