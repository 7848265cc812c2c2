#include "support/reference_search.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vandric {

namespace {

// Whether a required element occurs in the nondecreasing sequence: the first
// term not smaller than it must not be greater either.
bool holds(const ElementChoice& elements, const Sequence& sequence, Element required) {
  const auto less = [&elements](Element a, Element b) { return elements.less(a, b); };
  const auto at = std::lower_bound(sequence.begin(), sequence.end(), required, less);
  return at != sequence.end() && !less(required, *at);
}

void close(const Group& group, const Sequence& prefix, const Settings& settings,
           Recorder& recorder) {
  Element sum = group.zero();
  for (Element term : prefix) sum = group.add(sum, term);
  const Element z = group.negate(sum);
  const Element last = prefix.empty() ? group.zero() : prefix.back();
  // Only the nondecreasing arrangement is recorded; z may repeat the last term.
  if (settings.elements().less(z, last)) return;
  // Against available itself: z is always excluded below a non-empty prefix,
  // and the order bounds do not reach the closing element.
  if (!settings.elements().isAvailable(z)) return;
  Sequence v = prefix;
  v.push_back(z);
  for (Element required : settings.requiredElements)
    if (!holds(settings.elements(), v, required)) return;
  recordSequence(group, v, settings, recorder);
}

}  // namespace

ElementPlaces::ElementPlaces(const Group& group, const ElementChoice& elements)
    : place_(static_cast<std::size_t>(group.elementCount()), -1),
      byPlace_(static_cast<std::size_t>(group.elementCount())) {
  for (Element e = 0; e < group.elementCount(); ++e) byPlace_[e] = e;
  const auto less = [&elements](Element a, Element b) { return elements.less(a, b); };
  std::sort(byPlace_.begin(), byPlace_.end(), less);
  for (std::size_t p = 0; p < byPlace_.size(); ++p) {
    if (p > 0 && !less(byPlace_[p - 1], byPlace_[p])) {
      throw std::logic_error("two elements are equivalent in the element order");
    }
    place_[byPlace_[p]] = static_cast<std::int32_t>(p);
  }
}

ReferenceCounts runReferenceSearch(const Group& group, const Settings& settings,
                                   Recorder& recorder) {
  ReferenceCounts counts;
  const ElementPlaces places(group, settings.elements());
  const ReferenceSet rootSubsums(places);
  referenceSearchStep(group, Sequence(), rootSubsums, ReferenceSet(places), settings, recorder,
                      counts);
  recorder.statistics.sequencesIgnored += counts.sequencesIgnored;
  return counts;
}

void referenceSearchStep(const Group& group, Sequence prefix, const ReferenceSet& subsums,
                         ReferenceSet excluded, const Settings& settings, Recorder& recorder,
                         ReferenceCounts& counts) {
  ++counts.nodes;
  const auto k = static_cast<std::int64_t>(prefix.size());

  // Fixed on entry: what this node adds to `excluded` later removes nothing.
  std::vector<Element> candidates;
  const ElementPlaces& places = excluded.places();
  for (std::int32_t p = 0; p < places.size(); ++p) {
    const Element a = places.at(p);
    if (settings.elements().isAvailable(a) && !excluded.contains(a)) candidates.push_back(a);
  }

  if (k + 1 < settings.lowerBound) {
    counts.sequencesIgnored += 1.0;
  } else {
    close(group, prefix, settings, recorder);
  }

  if (settings.upperBound >= 1 && k == settings.upperBound - 1) return;

  const std::vector<Element> subsumList = subsums.members();

  for (Element x : candidates) {
    ReferenceSet childExcluded = excluded;
    excluded.insert(x);  // no node below a later candidate appends x
    childExcluded.insert(group.negate(x));

    ReferenceSet childSubsums = subsums;
    childSubsums.insert(x);
    for (Element s : subsumList) {
      const Element t = group.add(s, x);
      childSubsums.insert(t);
      childExcluded.insert(group.negate(t));
    }

    prefix.push_back(x);
    const std::int32_t n = group.order(x);
    if (settings.hasOrderBound(n)) {
      const std::int32_t m = settings.orderBound(n);
      if (std::count(prefix.begin(), prefix.end(), x) == m) childExcluded.insert(x);
    }
    // The child excluded set is discarded after the call, so it can be the
    // child's own copy.
    referenceSearchStep(group, prefix, childSubsums, std::move(childExcluded), settings, recorder,
                        counts);
    prefix.pop_back();
  }
}

}  // namespace vandric
