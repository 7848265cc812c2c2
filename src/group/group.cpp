#include "group/group.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace vandric {

ElementHandle Group::subtract(ElementHandle a, ElementHandle b) const {
  return add(a, negate(b));
}

ElementHandle EnumeratedGroup::lookup(const Element& probe) const {
  const std::int32_t index = indexOf(probe);
  // Probes are built from reduced residues, so a miss is a fault in the caller.
  if (index < 0 || static_cast<std::size_t>(index) >= byIndex_.size()) {
    throw std::logic_error("element lookup outside the group");
  }
  return byIndex_[index];
}

void EnumeratedGroup::removeAvailable(ElementHandle h) {
  available_.erase(h);
}

void EnumeratedGroup::markLeading(ElementHandle h) {
  if (h->leading) return;
  // The mark changes the ordering, so h must leave the ordered set before it
  // changes and come back after.
  const bool wasAvailable = available_.erase(h) != 0;
  // The store owns its elements as mutable objects; handles are const only so
  // that the rest of the program cannot change them.
  const_cast<Element*>(byIndex_[h->index])->leading = true;
  if (wasAvailable) available_.insert(h);
  elementOrder_ = byIndex_;
  std::stable_partition(elementOrder_.begin(), elementOrder_.end(),
                        [](ElementHandle e) { return e->leading; });
}

void EnumeratedGroup::completeStore(const std::vector<std::int32_t>& forbiddenOrders) {
  // byIndex_ is in value order; leading elements go first, each block keeping
  // value order.
  elementOrder_ = byIndex_;
  std::stable_partition(elementOrder_.begin(), elementOrder_.end(),
                        [](ElementHandle e) { return e->leading; });

  divisors.clear();
  std::vector<std::int32_t> large;
  for (std::int64_t d = 1; d * d <= exponent; ++d) {
    if (exponent % d != 0) continue;
    divisors.push_back(static_cast<std::int32_t>(d));
    const std::int64_t pair = exponent / d;
    if (pair != d) large.push_back(static_cast<std::int32_t>(pair));
  }
  divisors.insert(divisors.end(), large.rbegin(), large.rend());

  std::vector<std::int32_t> forbidden = forbiddenOrders;
  std::sort(forbidden.begin(), forbidden.end());
  available_.clear();
  // elementOrder_ is already in element order, so every insertion lands at the
  // end and building the set is linear.
  for (ElementHandle e : elementOrder_) {
    const std::int32_t o = orders_[e->index];
    if (o == 1) continue;
    if (std::binary_search(forbidden.begin(), forbidden.end(), o)) continue;
    available_.insert(available_.end(), e);
  }
}

}  // namespace vandric
