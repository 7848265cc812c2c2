#include "stats/class_counters.h"

namespace vandric {

void ClassCounter::rehash() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, -1, 0});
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

void CombinedCounter::flush() {
  for (std::size_t i = 0; i < pendingSize_; ++i) {
    const Pair& p = pending_[i];
    if (static_cast<std::size_t>(p.multiplicityId) < tables_.size()) {
      const Table& t = tables_[p.multiplicityId];
      if (!t.slots.empty()) __builtin_prefetch(&t.slots[spread(p.orderId) & (t.slots.size() - 1)]);
    }
  }
  for (std::size_t i = 0; i < pendingSize_; ++i)
    countNow(pending_[i].multiplicityId, pending_[i].orderId);
  pendingSize_ = 0;
}

void CombinedCounter::insert(Table& t, std::size_t slot, std::int32_t orderId) {
  t.slots[slot] = Slot{orderId, 1};
  if (++t.used * 4 <= t.slots.size() * 3) return;
  std::vector<Slot> old(t.slots.size() * 2, Slot{-1, 0});
  old.swap(t.slots);
  const std::size_t mask = t.slots.size() - 1;
  for (const Slot& s : old) {
    if (s.orderId < 0) continue;
    std::size_t i = spread(s.orderId) & mask;
    while (t.slots[i].orderId >= 0) i = (i + 1) & mask;
    t.slots[i] = s;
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
