#include "classes/class_count_merge.h"

#include <iterator>
#include <thread>

namespace vandric {

namespace {

ClassTally mergedPair(ClassTally a, ClassTally b) {
  ClassTally out;
  out.reserve(a.size() + b.size());
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (i->first < j->first) {
      out.push_back(std::move(*i++));
    } else if (j->first < i->first) {
      out.push_back(std::move(*j++));
    } else {
      out.emplace_back(std::move(i->first), i->second + j->second);
      ++i;
      ++j;
    }
  }
  std::move(i, a.end(), std::back_inserter(out));
  std::move(j, b.end(), std::back_inserter(out));
  return out;
}

}  // namespace

ClassTally sumTallies(const std::vector<const ClassStates*>& states) {
  std::vector<ClassTally> lists(states.size());
  {
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < states.size(); ++i) {
      if (states[i] == nullptr) continue;
      readers.emplace_back([&, i] {
        const auto tally = states[i]->tally();
        lists[i].assign(tally.begin(), tally.end());
      });
    }
    for (auto& t : readers) t.join();
  }
  for (std::size_t step = 1; step < lists.size(); step *= 2) {
    std::vector<std::thread> mergers;
    for (std::size_t i = 0; i + step < lists.size(); i += 2 * step)
      mergers.emplace_back(
          [&, i] { lists[i] = mergedPair(std::move(lists[i]), std::move(lists[i + step])); });
    for (auto& t : mergers) t.join();
  }
  return lists.empty() ? ClassTally{} : std::move(lists[0]);
}

void ClassCountMerge::add(bool orders, bool multiplicities, const ClassTally& tally) {
  if (!orders && !multiplicities) return;
  any_ = true;
  orders_ = orders;
  multiplicities_ = multiplicities;
  for (const auto& [key, count] : tally) tally_.emplace_hint(tally_.end(), key, 0)->second += count;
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
