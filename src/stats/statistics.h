#pragma once

#include <cstdint>
#include <map>

#include "stats/class_tables.h"

namespace vandric {

// What the search and the recorder count, read by the report. Counts are
// 64-bit: long runs record billions of atoms.
struct Statistics {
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
