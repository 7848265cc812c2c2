#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "classes/class_states.h"
#include "engine/search_shared.h"
#include "engine/search_tables.h"

namespace vandric {

// What one search thread counted; merged after the search.
struct SearchCounters {
  SearchCounters(const SearchShared& shared);

  // How the counts by length are laid out, which a checkpoint's must match
  // to be resumed: rows of the lengths 0 to the longest atom the tables
  // allow, and `rows` of them for `countLayers` layers.
  static std::size_t rowLength(const SearchTables& tables);
  static std::size_t rows(std::size_t countLayers);

  std::uint64_t nodes = 0;
  std::uint64_t found = 0;
  std::uint64_t ignored = 0;
  // Atoms by length. A search that counts by orbits (see countLayers) keeps
  // one row of lengths per number of distinct required elements in the atom,
  // `layerStride` apart, and its ignored nodes by the same number.
  std::vector<std::int64_t> lengthCounts;
  std::size_t layerStride = 0;
  std::vector<std::uint64_t> ignoredLayers;
  ClassStates classes;
  // Counting cross numbers alone (SearchShared::crossTally): atoms by their
  // cross number times exp(G), c, and layer, at c * crossRows + layer, and
  // the largest k(A) - 1/ord(g) over the atoms A found and their terms g
  // times exp(G), -1 for none. An atom less one term is zero-sum free, and
  // a zero-sum free S is the atom S(-sum S) less its last term, so over a
  // complete search, which finds every atom (by orbits, one that an
  // automorphism, which keeps cross numbers, maps it to), this is k(G), the
  // largest cross number of a zero-sum free sequence.
  std::size_t crossRows = 0;
  std::vector<std::int64_t> crossCounts;
  std::int64_t littleCross = -1;
  // With the index: the atoms of index i laid out as the lengths are, at
  // i * indexStride + the atom's place among the lengths (indexStride, the
  // size of lengthCounts). Rows are added as higher indices turn up.
  std::size_t indexStride = 0;
  std::vector<std::int64_t> indexCounts;
  void countIndex(std::int32_t index, std::size_t at, std::int64_t weight) {
    const std::size_t place = static_cast<std::size_t>(index) * indexStride + at;
    if (__builtin_expect(place >= indexCounts.size(), 0)) growIndexRows(index);
    indexCounts[place] += weight;
  }

 private:
  void growIndexRows(std::int32_t index);
};

}  // namespace vandric
