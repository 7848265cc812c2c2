#pragma once

#include <cstdint>

#include "driver/settings.h"
#include "group/group.h"
#include "group/sequence.h"
#include "stats/record_sequence.h"

namespace vandric {

// The plain depth-first search, one node per call, every step done through the
// group's own operations on ordered element sets. It is slow on purpose: each
// rule is spelled out once, so the compiled engine can be checked against it.
// The recursion nests up to |G| calls; keep the groups small.

struct ReferenceCounts {
  std::uint64_t nodes = 0;  // calls of referenceSearchStep, the root included
  double sequencesIgnored = 0;
};

// Runs the whole search from the empty prefix. Every accepted sequence goes to
// recordSequence with `recorder`; the ignored count is also added to the
// recorder's statistics.
ReferenceCounts runReferenceSearch(const EnumeratedGroup& group, const Settings& settings,
                                   Recorder& recorder);

// One node: `prefix` is nondecreasing and zero-sum free, `subsums` holds the
// sums of its non-empty sub-multisets, `excluded` what may not be appended here
// or below.
void referenceSearchStep(const EnumeratedGroup& group, Sequence prefix, const ElementSet& subsums,
                         ElementSet excluded, const Settings& settings, Recorder& recorder,
                         ReferenceCounts& counts);

}  // namespace vandric
