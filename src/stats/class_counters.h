#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "stats/class_tables.h"

namespace vandric {

// The search's own class tables, one set per search thread. The search keeps
// for its prefix a dense count of terms per element order and of runs per
// run length, and an additive key of each that it updates as terms are pushed
// and popped, so finding the class of an atom costs one probe. Where the keys
// cannot be proved distinct for distinct classes, a hit is confirmed against
// the dense counts, so that two classes never merge. Each class keeps its
// text for the sequence lines; at the end the tables are interned into the
// group's model classes.
class ClassCounter {
 public:
  using Entries = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (index, count)

  // Keys that are injective need no confirmation.
  void setExactKeys(bool exact) { exact_ = exact; }

  // The class of the atom of `length` terms whose dense counts are `dense`,
  // created (with makeText(entries)) when new; returns its id. Everything a
  // probe reads sits in its slot; the class entries are read only to confirm
  // an inexact key.
  template <typename MakeText>
  std::int32_t find(std::uint64_t key, const std::int32_t* dense, std::int32_t denseSize,
                    std::int32_t length, MakeText&& makeText) {
    std::size_t slot = key & mask_;
    while (true) {
      const Slot& s = slots_[slot];
      if (s.id < 0) break;
      if (s.key == key && (exact_ || matches(s, dense, length))) return s.id;
      slot = (slot + 1) & mask_;
    }
    return insert(slot, key, dense, denseSize, length, makeText);
  }

  // Where a class's entries start, and whether the dense counts of an atom of
  // `length` terms are that class's: for confirming keys held elsewhere.
  std::uint32_t firstOf(std::int32_t id) const { return slots_[slotOf_[id]].first; }
  bool matchesAt(std::uint32_t first, const std::int32_t* dense, std::int32_t length) const {
    return matches(Slot{0, 0, first}, dense, length);
  }
  bool exactKeys() const { return exact_; }

  void count(std::int32_t id) { ++counts_[id]; }
  std::int64_t countOf(std::int32_t id) const { return counts_[id]; }
  const std::string& text(std::int32_t id) const { return texts_[id]; }
  std::size_t size() const { return counts_.size(); }
  Entries entries(std::int32_t id) const {
    const Slot& s = slots_[slotOf_[id]];
    const auto begin = entries_.begin() + s.first + 1;
    return Entries(begin, begin + entries_[s.first].second);
  }

 private:
  // 16 bytes, so that a probe touches one cache line and the tables stay
  // small enough for the core's own cache.
  struct Slot {
    std::uint64_t key;
    std::int32_t id;
    std::uint32_t first;  // the class's entries in `entries_`, after a header
  };

  // Counts are never negative and the class's entries account for all
  // `length` terms, so matching entries leave no other count non-zero. The
  // header entry holds (length, number of entries).
  bool matches(const Slot& s, const std::int32_t* dense, std::int32_t length) const {
    const auto& header = entries_[s.first];
    if (header.first != length) return false;
    const std::uint32_t end = s.first + 1 + static_cast<std::uint32_t>(header.second);
    for (std::uint32_t i = s.first + 1; i < end; ++i)
      if (dense[entries_[i].first] != entries_[i].second) return false;
    return true;
  }
  template <typename MakeText>
  [[gnu::noinline]] std::int32_t insert(std::size_t slot, std::uint64_t key,
                                        const std::int32_t* dense, std::int32_t denseSize,
                                        std::int32_t length, MakeText&& makeText) {
    const auto first = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back(length, 0);
    for (std::int32_t i = 0; i < denseSize; ++i)
      if (dense[i] != 0) entries_.emplace_back(i, dense[i]);
    entries_[first].second = static_cast<std::int32_t>(entries_.size() - first - 1);
    const auto id = static_cast<std::int32_t>(counts_.size());
    texts_.push_back(makeText(Entries(entries_.begin() + first + 1, entries_.end())));
    counts_.push_back(0);
    slots_[slot] = Slot{key, id, first};
    slotOf_.push_back(slot);
    if (counts_.size() * 4 > slots_.size() * 3) rehash();
    return id;
  }
  void rehash();

  bool exact_ = false;
  std::vector<std::int64_t> counts_;
  std::vector<std::string> texts_;
  std::vector<std::size_t> slotOf_;
  Entries entries_;
  std::vector<Slot> slots_ = std::vector<Slot>(1024, Slot{0, -1, 0});
  std::size_t mask_ = 1023;
};

// Counts of combined classes, keyed by the pair of the order key and the
// multiplicity key of an atom: one probe per atom finds the combined class
// and its count in the same slot, where three separate tables would cost
// three cache misses once the tables outgrow the core's cache. A hit is
// confirmed like a multiplicity key (and an inexact order key) is.
class CombinedCounter {
 public:
  struct Slot {
    std::uint64_t orderKey;
    std::uint64_t runKey;
    std::int64_t count;  // -1: empty
    std::int32_t orderId;
    std::int32_t multiplicityId;
    std::uint32_t multiplicityFirst;  // entries of the multiplicity class
  };

  // The slot of the atom's combined class; `ids()` gives the two class ids
  // when the pair is new.
  template <typename Confirm, typename Ids>
  Slot& find(std::uint64_t orderKey, std::uint64_t runKey, Confirm&& confirm, Ids&& ids) {
    std::size_t slot = mix(orderKey, runKey) & mask_;
    while (true) {
      Slot& s = slots_[slot];
      if (s.count < 0) break;
      if (s.orderKey == orderKey && s.runKey == runKey && confirm(s)) return s;
      slot = (slot + 1) & mask_;
    }
    return insert(slot, orderKey, runKey, ids);
  }

  template <typename F>
  void forEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.count >= 0) f(s.multiplicityId, s.orderId, s.count);
  }

 private:
  static std::size_t mix(std::uint64_t a, std::uint64_t b) {
    std::uint64_t key = a * 0x9e3779b97f4a7c15ULL ^ b;
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key);
  }
  template <typename Ids>
  [[gnu::noinline]] Slot& insert(std::size_t slot, std::uint64_t orderKey, std::uint64_t runKey,
                                 Ids&& ids) {
    const auto [orderId, multiplicityId, multiplicityFirst] = ids();
    slots_[slot] = Slot{orderKey, runKey, 0, orderId, multiplicityId, multiplicityFirst};
    if (++used_ * 4 > slots_.size() * 3) {
      rehash();
      return findExisting(orderKey, runKey, orderId, multiplicityId);
    }
    return slots_[slot];
  }
  Slot& findExisting(std::uint64_t orderKey, std::uint64_t runKey, std::int32_t orderId,
                     std::int32_t multiplicityId);
  void rehash();

  std::vector<Slot> slots_ = std::vector<Slot>(1024, Slot{0, 0, -1, 0, 0, 0});
  std::size_t mask_ = 1023;
  std::size_t used_ = 0;
};

// The model classes of records: order records over the ascending divisors,
// multiplicity records over run lengths.
OrderClass orderClassFromEntries(const std::vector<std::int32_t>& divisors,
                                 const ClassCounter::Entries& entries);
MultiplicityClass multiplicityClassFromEntries(const ClassCounter::Entries& entries);

}  // namespace vandric
