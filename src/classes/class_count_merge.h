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
  // Every class the states counted, with its count.
  void add(const ClassStates& classes);
  // One class, keyed as the states key it (without a layer), and its count.
  void addCount(const ClassStates& layout, const ClassStates::ClassKey& key, std::int64_t count);
  // Writes the summed counts into the statistics' class tables. With both
  // kinds on, atoms are counted per combined class, and each kind on its own
  // is the sum over the other.
  void finish(const std::vector<std::int32_t>& divisors, Statistics& statistics) const;

 private:
  void takeLayout(const ClassStates& classes);

  bool any_ = false;
  bool orders_ = false;
  bool multiplicities_ = false;
  std::map<ClassStates::ClassKey, std::int64_t> tally_;
};

}  // namespace vandric
