#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "stats/class_tables.h"

namespace vandric {

class Group;
struct Statistics;

// The search's own class tables, one set per search thread. A class is keyed
// by an additive hash that the search keeps up to date as terms are pushed
// and popped, so finding the class of an atom costs one probe; a hit is
// confirmed against the dense counts the search also keeps, so equal keys of
// different classes cannot merge. Each class keeps its text for the sequence
// lines. At the end the tables are interned into the group's model classes.
class ClassCounter {
 public:
  // A class as sparse (index, count) pairs of a dense count array: for order
  // classes index is the divisor's place, for multiplicity classes the run
  // length and count the number of runs of that length.
  struct Record {
    std::uint64_t key;
    std::vector<std::pair<std::int32_t, std::int32_t>> entries;
    std::int64_t count;
    std::string text;
  };

  // The class of `dense` (its `nonzero` non-zero entries) under `key`,
  // created when new; returns its id. makeText renders a new class.
  template <typename MakeText>
  std::int32_t find(std::uint64_t key, const std::int32_t* dense, std::int32_t denseSize,
                    std::int32_t nonzero, MakeText&& makeText) {
    std::size_t slot = key & mask_;
    while (true) {
      std::int32_t id = slots_[slot];
      if (id < 0) break;
      const Record& r = records_[id];
      if (r.key == key && matches(r, dense, nonzero)) return id;
      slot = (slot + 1) & mask_;
    }
    return insert(slot, key, dense, denseSize, makeText);
  }

  void count(std::int32_t id) { ++records_[id].count; }
  const Record& record(std::int32_t id) const { return records_[id]; }
  const std::vector<Record>& records() const { return records_; }

 private:
  static bool matches(const Record& r, const std::int32_t* dense, std::int32_t nonzero) {
    if (static_cast<std::int32_t>(r.entries.size()) != nonzero) return false;
    for (const auto& [index, c] : r.entries)
      if (dense[index] != c) return false;
    return true;
  }
  template <typename MakeText>
  std::int32_t insert(std::size_t slot, std::uint64_t key, const std::int32_t* dense,
                      std::int32_t denseSize, MakeText&& makeText) {
    Record r{key, {}, 0, {}};
    for (std::int32_t i = 0; i < denseSize; ++i)
      if (dense[i] != 0) r.entries.emplace_back(i, dense[i]);
    r.text = makeText(r.entries);
    const std::int32_t id = static_cast<std::int32_t>(records_.size());
    records_.push_back(std::move(r));
    slots_[slot] = id;
    if (records_.size() * 2 > slots_.size()) rehash();
    return id;
  }
  void rehash();

  std::vector<Record> records_;
  std::vector<std::int32_t> slots_ = std::vector<std::int32_t>(1024, -1);
  std::size_t mask_ = 1023;
};

// Counts of (multiplicity class id, order class id) pairs.
class CombinedCounter {
 public:
  void count(std::int32_t multiplicityId, std::int32_t orderId);
  template <typename F>
  void forEach(F&& f) const {
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] != empty) f(static_cast<std::int32_t>(keys_[i] >> 32),
                               static_cast<std::int32_t>(keys_[i] & 0xffffffffu), counts_[i]);
  }

 private:
  static constexpr std::uint64_t empty = ~std::uint64_t{0};
  void rehash();
  std::vector<std::uint64_t> keys_ = std::vector<std::uint64_t>(1024, empty);
  std::vector<std::int64_t> counts_ = std::vector<std::int64_t>(1024, 0);
  std::size_t used_ = 0;
};

// The model classes of records: order records over the ascending divisors,
// multiplicity records over run lengths.
OrderClass orderClassFromEntries(const std::vector<std::int32_t>& divisors,
                                 const std::vector<std::pair<std::int32_t, std::int32_t>>& entries);
MultiplicityClass multiplicityClassFromEntries(
    const std::vector<std::pair<std::int32_t, std::int32_t>>& entries);

}  // namespace vandric
