#include "config/element_choice.h"

#include <algorithm>

namespace vandric {

void ElementChoice::startGroup(const Group& group) {
  forbiddenElements_.clear();
  leading_.clear();
  flags_.assign(static_cast<std::size_t>(group.elementCount()), availableFlag);
  flags_[group.zero()] = 0;
  std::vector<std::int32_t> forbidden = forbiddenOrders_;
  std::sort(forbidden.begin(), forbidden.end());
  for (Element e = 1; e < group.elementCount(); ++e)
    if (std::binary_search(forbidden.begin(), forbidden.end(), group.order(e))) flags_[e] = 0;
  availableCount_ = static_cast<std::int32_t>(std::count(flags_.begin(), flags_.end(), 1));
}

void ElementChoice::forbidOrder(std::int32_t order, const Group* group) {
  forbiddenOrders_.push_back(order);
  if (group == nullptr) return;
  for (Element e = 0; e < group->elementCount(); ++e)
    if (group->order(e) == order) withhold(e);
}

void ElementChoice::forbidElement(Element e) {
  forbiddenElements_.insert(e);
  withhold(e);
}

void ElementChoice::lead(Element e) {
  if (isLeading(e)) return;
  flags_[e] |= leadingFlag;
  leading_.insert(std::lower_bound(leading_.begin(), leading_.end(), e), e);
}

void ElementChoice::withhold(Element e) {
  if (!isAvailable(e)) return;
  flags_[e] &= static_cast<std::uint8_t>(~availableFlag);
  --availableCount_;
}

std::int32_t ElementChoice::rank(Element e) const {
  const auto before = std::lower_bound(leading_.begin(), leading_.end(), e) - leading_.begin();
  if (isLeading(e)) return static_cast<std::int32_t>(before);
  // After every leading element, then in value order among the others.
  return static_cast<std::int32_t>(leading_.size()) + e - static_cast<std::int32_t>(before);
}

Element ElementChoice::atRank(std::int32_t place) const {
  const auto leading = static_cast<std::int32_t>(leading_.size());
  if (place < leading) return leading_[place];
  // The (place - leading)-th element that does not lead: step past every
  // leading element at or below the candidate, in value order.
  Element e = place - leading;
  for (Element l : leading_) {
    if (l > e) break;
    ++e;
  }
  return e;
}

}  // namespace vandric
