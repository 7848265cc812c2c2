#include "classes/class_tally.h"

#include <algorithm>
#include <numeric>

#include "base/on_threads.h"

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

namespace {

// The keys and values of the merge of two tallies in key order, each key
// once: a key in both is counted once.
std::pair<std::size_t, std::size_t> mergedSize(const ClassTally& a, const ClassTally& b) {
  std::size_t keys = a.size() + b.size();
  std::size_t values = a.valueCount() + b.valueCount();
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    const int c = compareClassKeys(a.key(i), b.key(j));
    if (c == 0) {
      --keys;
      values -= b.key(j).size();
    }
    if (c <= 0) ++i;
    if (c >= 0) ++j;
  }
  return {keys, values};
}

}  // namespace

std::size_t ClassTally::mergedBytes(const ClassTally& a, const ClassTally& b) {
  const auto [keys, values] = mergedSize(a, b);
  return bytesFor(keys, values);
}

ClassTally ClassTally::merged(const ClassTally& a, const ClassTally& b) {
  ClassTally out;
  const auto [keys, values] = mergedSize(a, b);
  out.reserve(keys, values);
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

ClassTally ClassTally::merged(const std::vector<ClassTally>& tallies, std::size_t threads) {
  // The stretches are cut at keys of the largest tally, evenly spaced in it,
  // and each tally is cut at the same keys: stretch p of every tally holds
  // the keys from cut p up to cut p + 1, so that each stretch is merged
  // whole on its own, and the stretches in order are the merge.
  const ClassTally* largest = nullptr;
  std::size_t keys = 0;
  for (const ClassTally& t : tallies) {
    if (largest == nullptr || t.size() > largest->size()) largest = &t;
    keys += t.size();
  }
  if (largest == nullptr || keys == 0) return {};
  constexpr std::size_t keysPerStretch = std::size_t{1} << 15;
  const std::size_t parts =
      std::clamp<std::size_t>(std::min(threads, keys / keysPerStretch), 1, largest->size());
  std::vector<ClassKeyView> cuts;  // the first key of each stretch but the first
  for (std::size_t p = 1; p < parts; ++p) cuts.push_back(largest->key(p * largest->size() / parts));
  // bounds[t][p]: where stretch p starts in tally t.
  std::vector<std::vector<std::size_t>> bounds(tallies.size());
  for (std::size_t t = 0; t < tallies.size(); ++t) {
    const ClassTally& tally = tallies[t];
    bounds[t].push_back(0);
    for (const ClassKeyView cut : cuts) {
      std::size_t low = bounds[t].back();
      std::size_t high = tally.size();
      while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (compareClassKeys(tally.key(mid), cut) < 0)
          low = mid + 1;
        else
          high = mid;
      }
      bounds[t].push_back(low);
    }
    bounds[t].push_back(tally.size());
  }
  std::vector<ClassTally> merged(parts);
  onThreads(parts, parts > 1, [&](std::size_t p) {
    std::size_t partKeys = 0;
    std::size_t partValues = 0;
    std::vector<std::size_t> at(tallies.size());
    for (std::size_t t = 0; t < tallies.size(); ++t) {
      at[t] = bounds[t][p];
      partKeys += bounds[t][p + 1] - at[t];
      for (std::size_t i = at[t]; i < bounds[t][p + 1]; ++i) partValues += tallies[t].key(i).size();
    }
    ClassTally& out = merged[p];
    out.reserve(partKeys, partValues);
    // The few tallies (one per thread) are looked through for the least key
    // at every step.
    while (true) {
      ClassKeyView least;
      bool any = false;
      for (std::size_t t = 0; t < tallies.size(); ++t) {
        if (at[t] == bounds[t][p + 1]) continue;
        const ClassKeyView k = tallies[t].key(at[t]);
        if (!any || compareClassKeys(k, least) < 0) least = k;
        any = true;
      }
      if (!any) break;
      std::int64_t count = 0;
      for (std::size_t t = 0; t < tallies.size(); ++t)
        if (at[t] != bounds[t][p + 1] && compareClassKeys(tallies[t].key(at[t]), least) == 0)
          count += tallies[t].count(at[t]++);
      out.append(least, count);
    }
  });
  if (parts == 1) return std::move(merged[0]);
  // The stretches side by side, each copied into its place on a thread.
  std::vector<std::size_t> keyStart(parts + 1, 0);
  std::vector<std::size_t> valueStart(parts + 1, 0);
  for (std::size_t p = 0; p < parts; ++p) {
    keyStart[p + 1] = keyStart[p] + merged[p].size();
    valueStart[p + 1] = valueStart[p] + merged[p].valueCount();
  }
  ClassTally out;
  out.makeRoom(keyStart[parts], valueStart[parts]);
  onThreads(parts, true, [&](std::size_t p) {
    std::size_t start = valueStart[p];
    for (std::size_t i = 0; i < merged[p].size(); ++i) {
      const ClassKeyView k = merged[p].key(i);
      std::copy(k.begin(), k.end(), out.valuesAt(start));
      out.place(keyStart[p] + i, start, merged[p].count(i));
      start += k.size();
    }
    merged[p] = ClassTally{};
  });
  return out;
}

}  // namespace vandric
