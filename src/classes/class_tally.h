#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace vandric {

// An allocator whose vectors leave what a resize adds unwritten, for arrays
// that threads then fill in place: each page is first touched by the thread
// that writes it, rather than all of them by the one that made the room.
template <typename T>
struct UnwrittenAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnwrittenAllocator<U>;
  };
  UnwrittenAllocator() = default;
  template <typename U>
  UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// A class key: the counts per order place, then the ascending multiplicities,
// and with layers a last entry that is the layer.
using ClassKeyView = std::span<const std::int32_t>;

// Lexicographic on the values, a proper prefix first: negative, zero or
// positive as a is before, equal to or after b.
inline int compareClassKeys(ClassKeyView a, ClassKeyView b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return (a.size() > b.size()) - (a.size() < b.size());
}

// Classes with their counts. The keys lie back to back in one array, with
// their starts and counts beside them, so that a tally of a few hundred
// thousand classes is three blocks of memory rather than a block per key:
// threads that read out, merge and free such tallies at once would otherwise
// queue on the allocator's and the kernel's locks.
class ClassTally {
 public:
  struct Entry {
    ClassKeyView key;
    std::int64_t count;
  };
  class Iterator {
   public:
    Iterator(const ClassTally* tally, std::size_t at) : tally_(tally), at_(at) {}
    Entry operator*() const { return {tally_->key(at_), tally_->count(at_)}; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const ClassTally* tally_;
    std::size_t at_;
  };

  std::size_t size() const { return counts_.size(); }
  bool empty() const { return counts_.empty(); }
  // The values of all keys together.
  std::size_t valueCount() const { return values_.size(); }
  ClassKeyView key(std::size_t i) const {
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : open_;
    return {values_.data() + starts_[i], end - starts_[i]};
  }
  std::int64_t count(std::size_t i) const { return counts_[i]; }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

  void reserve(std::size_t keys, std::size_t values);
  // The bytes a tally of `keys` classes of `values` values in all takes.
  static std::size_t bytesFor(std::size_t keys, std::size_t values) {
    return keys * (sizeof(std::size_t) + sizeof(std::int64_t)) + values * sizeof(std::int32_t);
  }
  // The room this one takes.
  std::size_t bytes() const {
    return starts_.capacity() * sizeof(std::size_t) + counts_.capacity() * sizeof(std::int64_t) +
           values_.capacity() * sizeof(std::int32_t);
  }
  void append(ClassKeyView key, std::int64_t count) {
    extend(key);
    close(count);
  }
  // The same, or the count added to the last class's where that has the key.
  void add(ClassKeyView classKey, std::int64_t count) {
    if (!empty() && compareClassKeys(key(size() - 1), classKey) == 0)
      counts_.back() += count;
    else
      append(classKey, count);
  }
  // A key built in place: its values pushed or extended, then closed with
  // its count.
  void push(std::int32_t value) { values_.push_back(value); }
  void extend(ClassKeyView values) { values_.insert(values_.end(), values.begin(), values.end()); }
  void close(std::int64_t count) {
    starts_.push_back(open_);
    counts_.push_back(count);
    open_ = values_.size();
  }

  // Room, in a tally without classes, for `keys` classes of `values` values
  // in all, which several threads may then write at once, each its own:
  // class i by place(i, start, count), its values from valuesAt(start), the
  // starts ascending with i.
  void makeRoom(std::size_t keys, std::size_t values) {
    values_.resize(values);
    starts_.resize(keys);
    counts_.resize(keys);
    open_ = values;
  }
  std::int32_t* valuesAt(std::size_t start) { return values_.data() + start; }
  void place(std::size_t i, std::size_t start, std::int64_t count) {
    starts_[i] = start;
    counts_[i] = count;
  }

  // The counts by class, taken out: the tally is left without classes. For
  // a reader that has read the keys and needs only the counts, so that the
  // keys (most of a tally's memory) are given back first.
  std::vector<std::int64_t, UnwrittenAllocator<std::int64_t>> takeCounts() {
    auto counts = std::move(counts_);
    *this = ClassTally{};
    return counts;
  }

  // Each key cut to a prefix, in place: `cut(key, count)` may change the
  // key's values and its count, and returns how many of its values to keep.
  // A key that comes out equal to the one kept before it is summed into
  // that one.
  template <typename Cut>
  void cutKeys(const Cut& cut);

  // Whether every key is after the one before it.
  bool strictlyAscending() const;
  // Into key order, with the counts of equal keys summed into one entry.
  // Costs one pass where the keys are in order already.
  void sortAndSum();
  // Two tallies in key order, each key once, as one: their keys in order,
  // the counts of a key in both summed.
  // Made in room of exactly its size, worked out first (mergedBytes): the
  // tallies of two ranks or two runs share most of their keys.
  static ClassTally merged(const ClassTally& a, const ClassTally& b);
  // The bytes (as bytesFor) the merge of two such tallies takes.
  static std::size_t mergedBytes(const ClassTally& a, const ClassTally& b);
  // The same for any number of tallies, in one pass over them, cut into
  // stretches of keys merged on up to `threads` threads at once.
  static ClassTally merged(const std::vector<ClassTally>& tallies, std::size_t threads);
  // The positions of the keys in key order (equal keys in their order).
  std::vector<std::size_t> keyOrder() const;

  bool operator==(const ClassTally& other) const = default;

 private:
  std::vector<std::int32_t, UnwrittenAllocator<std::int32_t>> values_;
  std::vector<std::size_t, UnwrittenAllocator<std::size_t>> starts_;
  std::vector<std::int64_t, UnwrittenAllocator<std::int64_t>> counts_;
  std::size_t open_ = 0;  // where the key being built starts
};

template <typename Cut>
void ClassTally::cutKeys(const Cut& cut) {
  // Each key kept moves down over what was cut or summed away before it.
  std::size_t kept = 0;
  std::size_t written = 0;
  std::size_t lastStart = 0;
  std::size_t lastSize = 0;
  for (std::size_t i = 0; i < size(); ++i) {
    const std::size_t start = starts_[i];
    const std::size_t end = i + 1 < size() ? starts_[i + 1] : open_;
    std::int64_t count = counts_[i];
    const std::size_t length =
        cut(std::span<std::int32_t>(values_.data() + start, end - start), count);
    const ClassKeyView k(values_.data() + start, length);
    if (kept > 0 && compareClassKeys({values_.data() + lastStart, lastSize}, k) == 0) {
      counts_[kept - 1] += count;
      continue;
    }
    if (written != start)
      std::copy(values_.begin() + static_cast<std::ptrdiff_t>(start),
                values_.begin() + static_cast<std::ptrdiff_t>(start + length),
                values_.begin() + static_cast<std::ptrdiff_t>(written));
    starts_[kept] = written;
    counts_[kept] = count;
    lastStart = written;
    lastSize = length;
    written += length;
    ++kept;
  }
  values_.resize(written);
  starts_.resize(kept);
  counts_.resize(kept);
  open_ = written;
}

struct ClassKeyHash {
  std::uint32_t operator()(ClassKeyView key) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ key.size();
    for (std::int32_t x : key) {
      h ^= static_cast<std::uint32_t>(x);
      h *= 0xff51afd7ed558ccdULL;
      h ^= h >> 32;
    }
    return static_cast<std::uint32_t>(h);
  }
};

// Distinct keys, each held once, back to back, numbered from 0 in the order
// they came. A lookup hashes the key and compares it with the stored keys of
// its probe whose hashes match. The hash is a parameter so that tests can
// make every key collide.
template <typename Hash = ClassKeyHash>
class ClassKeySet {
 public:
  static constexpr std::int64_t absent = -1;

  std::size_t size() const { return hashes_.size(); }
  ClassKeyView operator[](std::size_t id) const {
    return {values_.data() + starts_[id], starts_[id + 1] - starts_[id]};
  }
  static std::uint32_t hash(ClassKeyView key) { return Hash()(key); }
  // The key's number, or `absent`.
  std::int64_t find(ClassKeyView key) const { return find(key, hash(key)); }
  // The key's number, and whether it was added now; `keyHash` is hash(key).
  std::pair<std::uint32_t, bool> insert(ClassKeyView key, std::uint32_t keyHash) {
    const std::int64_t known = find(key, keyHash);
    if (known != absent) return {static_cast<std::uint32_t>(known), false};
    return {add(key, keyHash, true), true};
  }
  std::pair<std::uint32_t, bool> insert(ClassKeyView key) { return insert(key, hash(key)); }
  // A key numbered like the others that no lookup finds.
  std::uint32_t keep(ClassKeyView key) { return add(key, 0, false); }
  // The room it takes.
  std::size_t bytes() const {
    return values_.capacity() * sizeof(std::int32_t) + starts_.capacity() * sizeof(std::size_t) +
           (hashes_.capacity() + slots_.capacity()) * sizeof(std::uint32_t);
  }

 private:
  static constexpr std::uint32_t empty = 0;  // slots hold a key's number plus 1

  std::int64_t find(ClassKeyView key, std::uint32_t hash) const {
    if (slots_.empty()) return absent;
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const std::uint32_t s = slots_[slot];
      if (s == empty) return absent;
      const std::size_t id = s - 1;
      if (hashes_[id] == hash && compareClassKeys((*this)[id], key) == 0)
        return static_cast<std::int64_t>(id);
    }
  }
  std::uint32_t add(ClassKeyView key, std::uint32_t hash, bool indexed) {
    const auto id = static_cast<std::uint32_t>(hashes_.size());
    values_.insert(values_.end(), key.begin(), key.end());
    starts_.push_back(values_.size());
    hashes_.push_back(hash);
    if (indexed) {
      if ((++indexed_) * 4 > slots_.size() * 3) grow();
      place(id);
    }
    return id;
  }
  void place(std::uint32_t id) {
    std::size_t slot = hashes_[id] & mask_;
    while (slots_[slot] != empty) slot = (slot + 1) & mask_;
    slots_[slot] = id + 1;
  }
  void grow() {
    std::vector<std::uint32_t> old(std::max<std::size_t>(slots_.size() * 2, 64), empty);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (std::uint32_t s : old)
      if (s != empty) place(s - 1);
  }

  std::vector<std::int32_t> values_;
  std::vector<std::size_t> starts_ = std::vector<std::size_t>(1, 0);
  std::vector<std::uint32_t> hashes_;  // by number
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
  std::size_t indexed_ = 0;
};

}  // namespace vandric
