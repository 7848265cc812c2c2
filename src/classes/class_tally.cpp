#include "classes/class_tally.h"

#include <algorithm>
#include <numeric>

namespace vandric {

void ClassTally::reserve(std::size_t keys, std::size_t values) {
  values_.reserve(values);
  starts_.reserve(keys);
  counts_.reserve(keys);
}

bool ClassTally::strictlyAscending() const {
  for (std::size_t i = 1; i < size(); ++i)
    if (compareClassKeys(key(i - 1), key(i)) >= 0) return false;
  return true;
}

std::vector<std::size_t> ClassTally::keyOrder() const {
  std::vector<std::size_t> order(size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    const int c = compareClassKeys(key(a), key(b));
    return c != 0 ? c < 0 : a < b;
  });
  return order;
}

void ClassTally::sortAndSum() {
  bool inOrder = true;
  bool repeats = false;
  for (std::size_t i = 1; i < size() && inOrder; ++i) {
    const int c = compareClassKeys(key(i - 1), key(i));
    inOrder = c <= 0;
    repeats = repeats || c == 0;
  }
  if (inOrder && !repeats) return;
  if (!inOrder) {
    ClassTally sorted;
    sorted.reserve(size(), values_.size());
    for (std::size_t i : keyOrder()) {
      const ClassKeyView k = key(i);
      if (!sorted.empty() && compareClassKeys(sorted.key(sorted.size() - 1), k) == 0)
        sorted.counts_.back() += counts_[i];
      else
        sorted.append(k, counts_[i]);
    }
    *this = std::move(sorted);
    return;
  }
  // In order: equal keys are neighbours.
  cutKeys([](std::span<std::int32_t> key, std::int64_t&) { return key.size(); });
}

ClassTally ClassTally::merged(const ClassTally& a, const ClassTally& b) {
  ClassTally out;
  out.reserve(a.size() + b.size(), a.valueCount() + b.valueCount());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const ClassKeyView ka = a.key(i);
    const ClassKeyView kb = b.key(j);
    const int c = compareClassKeys(ka, kb);
    if (c < 0) {
      out.append(ka, a.count(i++));
    } else if (c > 0) {
      out.append(kb, b.count(j++));
    } else {
      out.append(ka, a.count(i++) + b.count(j++));
    }
  }
  for (; i < a.size(); ++i) out.append(a.key(i), a.count(i));
  for (; j < b.size(); ++j) out.append(b.key(j), b.count(j));
  return out;
}

}  // namespace vandric
