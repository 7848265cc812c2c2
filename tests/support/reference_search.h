#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "config/settings.h"
#include "group/group.h"
#include "group/sequence.h"
#include "support/record_sequence.h"

namespace vandric {

// The plain depth-first search, one node per call, every step done through the
// group's own operations and the element ordering. It is plain on purpose: each
// rule is spelled out once, so the compiled engine can be checked against it.
// The recursion nests up to |G| calls; keep the groups small.

// The element order, computed once with the run's `less`: every element of
// the group gets its place when all of them are sorted (the run's own rank
// is not used, so the two are checked against each other). Distinct elements
// are never equivalent, so the places are distinct too.
class ElementPlaces {
 public:
  ElementPlaces(const Group& group, const ElementChoice& elements);
  std::int32_t placeOf(Element e) const { return place_[e]; }
  Element at(std::int32_t place) const { return byPlace_[place]; }
  std::int32_t size() const { return static_cast<std::int32_t>(byPlace_.size()); }

 private:
  std::vector<std::int32_t> place_;  // by element
  std::vector<Element> byPlace_;
};

// A set of elements as one membership flag per place, so iteration follows the
// element order. Insertion and membership cost one lookup and a copy one
// allocation, where a tree costs a search of comparisons and an allocation per
// member; that difference is most of the reference's time under the
// sanitizers.
class ReferenceSet {
 public:
  explicit ReferenceSet(const ElementPlaces& places)
      : places_(&places), member_(static_cast<std::size_t>(places.size()), 0) {}

  void insert(Element e) { member_[places_->placeOf(e)] = 1; }
  bool contains(Element e) const { return member_[places_->placeOf(e)] != 0; }
  // The members in ascending element order.
  std::vector<Element> members() const {
    std::vector<Element> out;
    for (std::int32_t p = 0; p < places_->size(); ++p)
      if (member_[p] != 0) out.push_back(places_->at(p));
    return out;
  }
  const ElementPlaces& places() const { return *places_; }

 private:
  const ElementPlaces* places_;
  std::vector<char> member_;  // by place
};

struct ReferenceCounts {
  std::uint64_t nodes = 0;  // calls of referenceSearchStep, the root included
  double sequencesIgnored = 0;
};

// Runs the whole search from the empty prefix. Every accepted sequence goes to
// recordSequence with `recorder`; the ignored count is also added to the
// recorder's statistics.
ReferenceCounts runReferenceSearch(const Group& group, const Settings& settings,
                                   Recorder& recorder);

// One node: `prefix` is nondecreasing and zero-sum free, `subsums` holds the
// sums of its non-empty sub-multisets, `excluded` what may not be appended here
// or below.
void referenceSearchStep(const Group& group, Sequence prefix, const ReferenceSet& subsums,
                         ReferenceSet excluded, const Settings& settings, Recorder& recorder,
                         ReferenceCounts& counts);

}  // namespace vandric
