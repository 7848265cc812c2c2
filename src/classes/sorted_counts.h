#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace vandric {

// Counts by key, held in one array in key order: what a table of classes
// is once the search has counted them. A run over Z_64 with order and
// multiplicity classes has 236,135 combined classes; a tree of them costs
// an allocation and a comparison of two classes per insertion, and a walk
// of the tree to free it, where an array that arrives in order costs a
// move. Insertion out of order (operator[]) shifts the entries after it,
// which suits the few classes a test or a small run records one by one.
template <typename Key, typename Less>
class SortedCounts {
 public:
  using value_type = std::pair<Key, std::int64_t>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // The count of `key`, inserted with 0 where it is not yet held.
  std::int64_t& operator[](const Key& key) {
    if (entries_.empty() || Less()(entries_.back().first, key))
      return entries_.emplace_back(key, 0).second;
    const auto at = std::lower_bound(
        entries_.begin(), entries_.end(), key,
        [](const value_type& entry, const Key& k) { return Less()(entry.first, k); });
    if (at != entries_.end() && !Less()(key, at->first)) return at->second;
    return entries_.insert(at, value_type(key, 0))->second;
  }

  // Adds counts whose keys are strictly ascending: taken over whole into an
  // empty table, added one by one to the counts of a table that holds some.
  void addAscending(std::vector<value_type> ascending) {
    if (entries_.empty()) {
      entries_ = std::move(ascending);
      return;
    }
    for (const auto& [key, count] : ascending) (*this)[key] += count;
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<value_type> entries_;
};

}  // namespace vandric
