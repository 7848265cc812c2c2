#pragma once

#include <cstdint>
#include <map>

#include "classes/class_tables.h"
#include "classes/sorted_counts.h"

namespace vandric {

// What the search and the recorder count, read by the report. Counts are
// 64-bit: long runs record billions of atoms.
struct Statistics {
  Statistics() = default;
  // The counts point into `classes`; a copy would point into the original.
  Statistics(const Statistics&) = delete;
  Statistics& operator=(const Statistics&) = delete;

  // Every class counted below, held once; it grows while the search records.
  ClassInterner classes;
  std::int64_t sequencesFound = 0;
  std::map<std::int32_t, std::int64_t> lengthCounts;
  std::map<const OrderClass*, std::int64_t, InternedOrderClassLess> orderClassCounts;
  std::map<const MultiplicityClass*, std::int64_t, InternedMultiplicityClassLess>
      multiplicityClassCounts;
  SortedCounts<CombinedClass, CombinedClassLess> combinedClassCounts;
  // Cross numbers counted without the order classes (a count-only search
  // that follows no classes): atoms by their cross number times exp(G), an
  // integer, and the largest cross number of a zero-sum free sequence the
  // search met, times exp(G) (-1 for none). The report adds them to what the
  // order classes give.
  std::map<std::int64_t, std::int64_t> crossCounts;
  std::int64_t littleCross = -1;
  // With the index (cyclic groups): atoms by index, then by length.
  std::map<std::int32_t, std::map<std::int32_t, std::int64_t>> indexCounts;
  // Exact counts; the report prints them as floating-point numbers, in the
  // notation it always has, the JSON document as the integers they are.
  std::uint64_t branchesPruned = 0;
  std::uint64_t sequencesIgnored = 0;
};

}  // namespace vandric
