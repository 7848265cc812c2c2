#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "classes/class_states.h"
#include "classes/statistics.h"

namespace vandric {

// Classes with their counts, in key order.
using ClassTally = std::vector<std::pair<ClassStates::ClassKey, std::int64_t>>;

// The tallies of several threads' class states summed: each thread's tally
// read out on a thread of its own, then merged in pairs, each round of
// merges on threads of its own, as sorted lists. A run with many classes
// (Z_64 has 236,135 combined classes) would otherwise spend seconds on one
// core building and merging ordered maps after a search of a fraction of
// that. Null states are skipped.
ClassTally sumTallies(const std::vector<const ClassStates*>& states);

// The threads' class counts, summed per class before they go into the
// report's ordered tables: each distinct class then costs one interning and
// one ordered insertion however many threads met it.
class ClassCountMerge {
 public:
  // The classes of a tally of states that follow the order classes, the
  // multiplicity classes or both (sumTallies), with their counts, in key
  // order; a key may come more than once.
  void add(bool orders, bool multiplicities, ClassTally tally);
  // One class, keyed as the states key it (without a layer), and its count.
  // Writes the summed counts into the statistics' class tables. With both
  // kinds on, atoms are counted per combined class, and each kind on its own
  // is the sum over the other.
  void finish(const std::vector<std::int32_t>& divisors, Statistics& statistics) const;

 private:
  bool any_ = false;
  bool orders_ = false;
  bool multiplicities_ = false;
  ClassTally tally_;  // in key order, each key once
};

}  // namespace vandric
