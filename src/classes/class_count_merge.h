#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "classes/class_states.h"
#include "classes/statistics.h"

namespace vandric {

// The threads' class counts, summed per class before they go into the
// report's ordered tables: each distinct class then costs one interning and
// one ordered insertion however many threads met it.
class ClassCountMerge {
 public:
  void add(const ClassStates& classes);
  // Writes the summed counts into the statistics' class tables. With both
  // kinds on, atoms are counted per combined class, and each kind on its own
  // is the sum over the other.
  void finish(const std::vector<std::int32_t>& divisors, Statistics& statistics) const;

 private:
  const ClassStates* classes_ = nullptr;  // any thread's: they share the key layout
  std::map<ClassStates::ClassKey, std::int64_t> tally_;
};

}  // namespace vandric
