#include "stats/class_counters.h"

namespace vandric {

namespace {

std::size_t mix(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  return static_cast<std::size_t>(key);
}

}  // namespace

void ClassCounter::rehash() {
  slots_.assign(slots_.size() * 2, -1);
  mask_ = slots_.size() - 1;
  for (std::size_t id = 0; id < records_.size(); ++id) {
    std::size_t slot = records_[id].key & mask_;
    while (slots_[slot] >= 0) slot = (slot + 1) & mask_;
    slots_[slot] = static_cast<std::int32_t>(id);
  }
}

void CombinedCounter::count(std::int32_t multiplicityId, std::int32_t orderId) {
  const std::uint64_t key = (static_cast<std::uint64_t>(multiplicityId) << 32) |
                            static_cast<std::uint32_t>(orderId);
  const std::size_t mask = keys_.size() - 1;
  std::size_t slot = mix(key) & mask;
  while (keys_[slot] != key) {
    if (keys_[slot] == empty) {
      keys_[slot] = key;
      if (++used_ * 2 > keys_.size()) {
        counts_[slot] = 1;
        rehash();
        return;
      }
      break;
    }
    slot = (slot + 1) & mask;
  }
  ++counts_[slot];
}

void CombinedCounter::rehash() {
  std::vector<std::uint64_t> keys(keys_.size() * 2, empty);
  std::vector<std::int64_t> counts(keys.size(), 0);
  const std::size_t mask = keys.size() - 1;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == empty) continue;
    std::size_t slot = mix(keys_[i]) & mask;
    while (keys[slot] != empty) slot = (slot + 1) & mask;
    keys[slot] = keys_[i];
    counts[slot] = counts_[i];
  }
  keys_.swap(keys);
  counts_.swap(counts);
}

OrderClass orderClassFromEntries(const std::vector<std::int32_t>& divisors,
                                 const std::vector<std::pair<std::int32_t, std::int32_t>>& entries) {
  OrderClass c;
  for (std::int32_t d : divisors) c.entries.emplace_back(d, 0);
  for (const auto& [index, count] : entries) c.entries[index].second = count;
  return c;
}

MultiplicityClass multiplicityClassFromEntries(
    const std::vector<std::pair<std::int32_t, std::int32_t>>& entries) {
  MultiplicityClass c;
  for (const auto& [runLength, runs] : entries)
    for (std::int32_t i = 0; i < runs; ++i) c.multiplicities.push_back(runLength);
  return c;
}

}  // namespace vandric
