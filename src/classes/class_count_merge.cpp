#include "classes/class_count_merge.h"

namespace vandric {

void ClassCountMerge::add(const ClassStates& classes) {
  if (!classes.orders() && !classes.multiplicities()) return;
  classes_ = &classes;
  for (const auto& [key, count] : classes.tally()) tally_[key] += count;
}

void ClassCountMerge::finish(const std::vector<std::int32_t>& divisors,
                             Statistics& statistics) const {
  if (classes_ == nullptr) return;
  std::vector<std::int32_t> orderCounts;
  MultiplicityClass multiplicity;
  for (const auto& [key, count] : tally_) {
    classes_->split(key, orderCounts, multiplicity.multiplicities);
    const OrderClass* order = nullptr;
    const MultiplicityClass* runs = nullptr;
    if (classes_->orders()) {
      OrderClass c;
      for (std::size_t i = 0; i < divisors.size(); ++i)
        c.entries.emplace_back(divisors[i], orderCounts[i]);
      order = &statistics.classes.intern(c);
      statistics.orderClassCounts[order] += count;
    }
    if (classes_->multiplicities()) {
      runs = &statistics.classes.intern(multiplicity);
      statistics.multiplicityClassCounts[runs] += count;
    }
    if (order != nullptr && runs != nullptr)
      statistics.combinedClassCounts[CombinedClass{runs, order}] += count;
  }
}

}  // namespace vandric
