/*
 * Doubles the open-addressed tables of both counters when an insert fills them past three
 * quarters, and expands (index, count) entries into model classes.
 */
#include "stats/class_counters.h"

namespace vandric {

void ClassCounter::rehash() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, -1, 0});
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.id < 0) continue;
    // The wider mask can move a class: key 1030 starts at slot 6 under mask 1023, at 1030 under
    // 2047.
    std::size_t slot = s.key & mask_;
    while (slots_[slot].id >= 0) slot = (slot + 1) & mask_;
    slots_[slot] = s;
    // Ids survive the move, so their way to the slot must follow.
    slotOf_[s.id] = slot;
  }
}

void CombinedCounter::rehash() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, 0, -1, 0, 0, 0});
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.count < 0) continue;
    std::size_t slot = mix(s.orderKey, s.runKey) & mask_;
    while (slots_[slot].count >= 0) slot = (slot + 1) & mask_;
    slots_[slot] = s;
  }
}

CombinedCounter::Slot& CombinedCounter::findExisting(std::uint64_t orderKey, std::uint64_t runKey,
                                                     std::int32_t orderId,
                                                     std::int32_t multiplicityId) {
  std::size_t slot = mix(orderKey, runKey) & mask_;
  // Inexact keys can be equal for different classes, so the ids must match too; the loop ends only
  // if the pair is present.
  while (!(slots_[slot].orderKey == orderKey && slots_[slot].runKey == runKey &&
           slots_[slot].orderId == orderId && slots_[slot].multiplicityId == multiplicityId))
    slot = (slot + 1) & mask_;
  return slots_[slot];
}

OrderClass orderClassFromEntries(const std::vector<std::int32_t>& divisors,
                                 const ClassCounter::Entries& entries) {
  OrderClass c;
  for (std::int32_t d : divisors) c.entries.emplace_back(d, 0);
  // The index is a position: with divisors 1, 2, 4, entry (2, 5) gives order 4 count 5.
  for (const auto& [index, count] : entries) c.entries[index].second = count;
  return c;
}

MultiplicityClass multiplicityClassFromEntries(const ClassCounter::Entries& entries) {
  MultiplicityClass c;
  // Entries (1, 2), (3, 1) become 1, 1, 3.
  for (const auto& [runLength, runs] : entries)
    for (std::int32_t i = 0; i < runs; ++i) c.multiplicities.push_back(runLength);
  return c;
}

}  // namespace vandric
