#pragma once

#include <cstdint>
#include <map>

#include "classes/class_tables.h"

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
  std::map<CombinedClass, std::int64_t, CombinedClassLess> combinedClassCounts;
  double branchesPruned = 0;
  double sequencesIgnored = 0;
};

}  // namespace vandric
