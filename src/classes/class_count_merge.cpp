#include "classes/class_count_merge.h"

#include <algorithm>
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
      readers.emplace_back([&, i] { lists[i] = states[i]->tally(); });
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

void ClassCountMerge::add(bool orders, bool multiplicities, ClassTally tally) {
  if (!orders && !multiplicities) return;
  any_ = true;
  orders_ = orders;
  multiplicities_ = multiplicities;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < tally.size(); ++i) {
    if (kept > 0 && tally[kept - 1].first == tally[i].first)
      tally[kept - 1].second += tally[i].second;
    else if (kept++ != i)
      tally[kept - 1] = std::move(tally[i]);
  }
  tally.resize(kept);
  tally_ = tally_.empty() ? std::move(tally) : mergedPair(std::move(tally_), std::move(tally));
}

void ClassCountMerge::finish(const std::vector<std::int32_t>& divisors,
                             Statistics& statistics) const {
  if (!any_) return;
  // A key is the counts per order place (orders on), then the ascending
  // multiplicities (multiplicities on). Keys sort by their order part first,
  // so each order class is one stretch of the tally and is interned once;
  // the multiplicity classes, far fewer than the keys, are looked up in a
  // table of their own before they are interned. The combined classes are
  // distinct keys; sorted in the report's order, they go into its table at
  // its end, each without a search.
  const std::size_t orderPart = orders_ ? divisors.size() : 0;
  const OrderClass* order = nullptr;
  std::vector<std::int32_t> orderKey;
  std::map<std::vector<std::int32_t>, const MultiplicityClass*> runsSeen;
  std::vector<std::pair<const OrderClass*, std::int64_t>> orderCounts;
  std::map<const MultiplicityClass*, std::int64_t> runsCounts;
  std::vector<std::pair<CombinedClass, std::int64_t>> combined;
  MultiplicityClass multiplicity;
  for (const auto& [key, count] : tally_) {
    const auto orderEnd = key.begin() + static_cast<std::ptrdiff_t>(orderPart);
    if (orders_ && (order == nullptr ||
                    !std::equal(key.begin(), orderEnd, orderKey.begin(), orderKey.end()))) {
      orderKey.assign(key.begin(), orderEnd);
      OrderClass c;
      for (std::size_t i = 0; i < divisors.size(); ++i)
        c.entries.emplace_back(divisors[i], orderKey[i]);
      order = &statistics.classes.intern(c);
      orderCounts.emplace_back(order, 0);
    }
    if (orders_) orderCounts.back().second += count;
    const MultiplicityClass* runs = nullptr;
    if (multiplicities_) {
      multiplicity.multiplicities.assign(orderEnd, key.end());
      auto seen = runsSeen.find(multiplicity.multiplicities);
      if (seen == runsSeen.end())
        seen =
            runsSeen.emplace(multiplicity.multiplicities, &statistics.classes.intern(multiplicity))
                .first;
      runs = seen->second;
      runsCounts[runs] += count;
    }
    if (order != nullptr && runs != nullptr)
      combined.emplace_back(CombinedClass{runs, order}, count);
  }
  for (const auto& [c, count] : orderCounts) statistics.orderClassCounts[c] += count;
  for (const auto& [c, count] : runsCounts) statistics.multiplicityClassCounts[c] += count;
  const CombinedClassLess less;
  std::sort(combined.begin(), combined.end(),
            [&](const auto& a, const auto& b) { return less(a.first, b.first); });
  auto& table = statistics.combinedClassCounts;
  for (const auto& [c, count] : combined) table.emplace_hint(table.end(), c, 0)->second += count;
}

}  // namespace vandric
