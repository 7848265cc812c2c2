#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "classes/class_states.h"
#include "classes/class_tally.h"
#include "classes/statistics.h"

namespace vandric {

// The classes that several threads' class states counted, summed, in key
// order, each key once. The states are those of one search (the same kinds
// of class and layers); null states are skipped. A run with many classes
// (Z_64 has 236,135 combined classes, met some 1.6 million times over 15
// threads) would otherwise spend longer reading them out than searching:
// the states are read out as numbers on threads of their own, and only the
// sum is written out as keys. From `spreadFrom` classes on (as the tables
// hold them), the work is spread over threads; below, starting them would
// cost more.
constexpr std::size_t spreadClassesFrom = std::size_t{1} << 15;
// `readOut`, where given, is called once the states' counts are read and
// before the tally is made: a caller that reads the states no more can give
// their tables back there, so that they are not held beside the tally.
ClassTally sumTallies(const std::vector<const ClassStates*>& states,
                      std::size_t spreadFrom = spreadClassesFrom,
                      const std::function<void()>& readOut = {});

// The threads' class counts, summed per class before they go into the
// report's ordered tables: each distinct class then costs one interning and
// one ordered insertion however many threads met it.
class ClassCountMerge {
 public:
  // The classes of a tally of states that follow the order classes, the
  // multiplicity classes or both (sumTallies), keyed as the states key them
  // but without a layer, with their counts, in any order (in key order costs
  // least); a key may come more than once.
  void add(bool orders, bool multiplicities, ClassTally tally);
  // Writes the summed counts into the statistics' class tables. With both
  // kinds on, atoms are counted per combined class, and each kind on its own
  // is the sum over the other. The summed counts are taken: their keys are
  // given back once the classes are found, before the combined classes'
  // table is made.
  void finish(const std::vector<std::int32_t>& divisors, Statistics& statistics);

 private:
  bool any_ = false;
  bool orders_ = false;
  bool multiplicities_ = false;
  ClassTally tally_;  // in key order, each key once
};

}  // namespace vandric
