#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "classes/class_count_merge.h"
#include "classes/statistics.h"

namespace vandric {

class SearchWorker;

// What a search has counted, summed over its threads. It is the same on any
// number of threads, so it is what a checkpoint keeps, and what a resumed
// search adds its own counts to.
struct SearchCounts {
  std::uint64_t nodes = 0;
  std::uint64_t found = 0;
  std::uint64_t ignored = 0;
  // Counting by orbits: rows of lengths by layer, `layerStride` apart, and
  // the ignored nodes by layer (see SearchCounters).
  std::size_t layerStride = 0;
  std::vector<std::int64_t> lengthCounts;
  std::vector<std::uint64_t> ignoredLayers;
  bool orders = false;
  bool multiplicities = false;
  ClassTally classes;  // in key order; with layers every key ends in its layer
  // Counting cross numbers alone: atoms by cross number and layer (see
  // SearchCounters).
  std::size_t crossRows = 0;
  std::vector<std::int64_t> crossCounts;
  std::int64_t littleCross = -1;
  // With the index: the atoms of each index laid out as lengthCounts, one
  // block of `indexStride` per index (see SearchCounters).
  std::size_t indexStride = 0;
  std::vector<std::int64_t> indexCounts;

  // The other's counts added; the rvalue form takes its classes over where
  // these have none, rather than copying a tally of maybe a million keys.
  void add(const SearchCounts& other);
  void add(SearchCounts&& other);

 private:
  void addNumbers(const SearchCounts& other);
};

// The threads' counters summed; null workers are skipped. `last`: the
// threads count no more, and their tables of classes are given back as soon
// as they are read, before the summed tally is made.
SearchCounts countsOf(const std::vector<std::unique_ptr<SearchWorker>>& workers, bool last = false);

// The counts of a search of the whole tree, into the statistics.
void addToStatistics(SearchCounts counts, const std::vector<std::int32_t>& divisors,
                     Statistics& statistics);

}  // namespace vandric
