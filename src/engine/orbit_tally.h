#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "classes/class_count_merge.h"
#include "classes/statistics.h"
#include "engine/search_counts.h"

namespace vandric {

// Counting by orbits. Every automorphism of G maps atoms to atoms and keeps
// their lengths, so the count of atoms of each length is a sum over orbits
// of Aut(G) acting on sequences. Give every non-empty sequence its top
// orbit: the first orbit of elements (in the order of ElementOrbits) that it
// meets. Fix an orbit O, its smallest element r and a set A of sequences
// with top orbit O that automorphisms map into itself, and let A_k hold
// those with exactly k distinct elements in O. Counting the pairs (S, g), S
// in A_k and g a distinct element of S in O, once by S and once by g (every
// g in O is in as many of them as r, an automorphism taking r to g maps
// those holding r onto those holding g) gives k |A_k| = |O| N_k, N_k the
// number of sequences of A_k that hold r. So |A_k| = |O| N_k / k exactly.
//
// The sequences with top orbit O that hold r are one subtree of the search:
// with the elements of the earlier orbits left out, r is the smallest
// element left (every element below it lies in an earlier orbit), so every
// nondecreasing sequence that holds r starts with it. The search marks O as
// the required elements, and counts every atom (and every node too short to
// close, which the same weighting counts) by the number of distinct required
// elements it holds; this tally weighs those counts.
//

// The threads count each atom (and each node too short to close) of an
// orbit's subtree as the orbit's size, in the layer of its k distinct
// elements of the orbit. Summed over the orbits, layer k then holds
// k |A_k| for each length and class, and its division by k is exact.
class OrbitTally {
 public:
  // `split`: the layers' split into k and j (see add); 1 where no subtree
  // is counted by a stabiliser's orbits.
  explicit OrbitTally(std::size_t split = 1) : split_(split) {}
  // The counts of every thread, divided by their layers. Raises
  // RunException when a count does not divide exactly, which would be a
  // fault of the search, never a count to print.
  void add(SearchCounts counts);
  // The atoms counted so far by a search that was stopped: each layer's
  // count divided by its layer, rounded down, as the division is exact
  // only once the search is complete.
  static std::uint64_t partialAtoms(const SearchCounts& counts, std::size_t split = 1);
  // The totals, with the root (the empty prefix, too short whenever the
  // lower bound is above 1) counted once, into the statistics.
  // The class counts are taken.
  void finish(std::int32_t lowerBound, const std::vector<std::int32_t>& divisors,
              Statistics& statistics);

 private:
  std::size_t split_;
  std::vector<unsigned __int128> lengths_;
  unsigned __int128 ignored_ = 0;
  std::vector<unsigned __int128> cross_;  // atoms by cross number times exp(G)
  std::int64_t littleCross_ = -1;
  std::vector<std::vector<unsigned __int128>> indices_;  // atoms by index and length
  ClassCountMerge classes_;
};

}  // namespace vandric
