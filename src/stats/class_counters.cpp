#include "stats/class_counters.h"

namespace vandric {

void ClassCounter::rehash() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, -1, 0, 0, 0});
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.id < 0) continue;
    std::size_t slot = s.key & mask_;
    while (slots_[slot].id >= 0) slot = (slot + 1) & mask_;
    slots_[slot] = s;
    slotOf_[s.id] = slot;
  }
}

void CombinedCounter::insert(std::size_t slot, std::uint64_t key) {
  slots_[slot] = Slot{key, 1};
  if (++used_ * 2 > slots_.size()) rehash();
}

void CombinedCounter::rehash() {
  std::vector<Slot> old(slots_.size() * 2, Slot{empty, 0});
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.key == empty) continue;
    std::size_t slot = mix(s.key) & mask;
    while (slots_[slot].key != empty) slot = (slot + 1) & mask;
    slots_[slot] = s;
  }
}

OrderClass orderClassFromEntries(const std::vector<std::int32_t>& divisors,
                                 const ClassCounter::Entries& entries) {
  OrderClass c;
  for (std::int32_t d : divisors) c.entries.emplace_back(d, 0);
  for (const auto& [index, count] : entries) c.entries[index].second = count;
  return c;
}

MultiplicityClass multiplicityClassFromEntries(const ClassCounter::Entries& entries) {
  MultiplicityClass c;
  for (const auto& [runLength, runs] : entries)
    for (std::int32_t i = 0; i < runs; ++i) c.multiplicities.push_back(runLength);
  return c;
}

}  // namespace vandric
