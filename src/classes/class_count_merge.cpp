#include "classes/class_count_merge.h"

namespace vandric {

void ClassCountMerge::takeLayout(const ClassStates& classes) {
  any_ = true;
  orders_ = classes.orders();
  multiplicities_ = classes.multiplicities();
}

void ClassCountMerge::add(const ClassStates& classes) {
  if (!classes.orders() && !classes.multiplicities()) return;
  takeLayout(classes);
  for (const auto& [key, count] : classes.tally()) tally_[key] += count;
}

void ClassCountMerge::addCount(const ClassStates& layout, const ClassStates::ClassKey& key,
                               std::int64_t count) {
  if (!layout.orders() && !layout.multiplicities()) return;
  takeLayout(layout);
  tally_[key] += count;
}

void ClassCountMerge::finish(const std::vector<std::int32_t>& divisors,
                             Statistics& statistics) const {
  if (!any_) return;
  // A key is the counts per order place (orders on), then the ascending
  // multiplicities (multiplicities on).
  const std::size_t orderPart = orders_ ? divisors.size() : 0;
  MultiplicityClass multiplicity;
  for (const auto& [key, count] : tally_) {
    const std::vector<std::int32_t> orderCounts(
        key.begin(), key.begin() + static_cast<std::ptrdiff_t>(orderPart));
    multiplicity.multiplicities.assign(key.begin() + static_cast<std::ptrdiff_t>(orderPart),
                                       key.end());
    const OrderClass* order = nullptr;
    const MultiplicityClass* runs = nullptr;
    if (orders_) {
      OrderClass c;
      for (std::size_t i = 0; i < divisors.size(); ++i)
        c.entries.emplace_back(divisors[i], orderCounts[i]);
      order = &statistics.classes.intern(c);
      statistics.orderClassCounts[order] += count;
    }
    if (multiplicities_) {
      runs = &statistics.classes.intern(multiplicity);
      statistics.multiplicityClassCounts[runs] += count;
    }
    if (order != nullptr && runs != nullptr)
      statistics.combinedClassCounts[CombinedClass{runs, order}] += count;
  }
}

}  // namespace vandric
