#pragma once

#include <cstdint>
#include <vector>

#include "search/search_tables.h"

namespace vandric {

// Translating an element bitset by y, the set {s + y : s in X}, is how a child
// node's excluded set grows: appending x adds -(s + x) for every subsum s,
// which is the old set of negated subsums translated by -x.
//
// In value order the factors are nested blocks: factor j moves residues inside
// blocks of m_j * stride_j bits. Adding a residue a to factor j rotates every
// such block by a * stride_j bits, which is two masked shifts of the whole
// bitset. The first factor's block is the whole set, so it needs no mask, and
// for a cyclic group that single rotation is all there is.
class SubsumTranslation {
 public:
  explicit SubsumTranslation(const SearchTables& tables);

  // out = X translated by element y; out must not alias x. scratch holds at
  // least 2 * words words.
  void translate(const std::uint64_t* x, std::int32_t y, std::uint64_t* out,
                 std::uint64_t* scratch) const;

  // Fast path for groups of at most 128 elements, whose bitsets fit in one
  // integer U (64 or 128 bits).
  template <typename U>
  U translateBits(U x, std::int32_t y) const {
    const std::int32_t k = static_cast<std::int32_t>(tables_.moduli.size());
    const std::int32_t* d = &tables_.digits[static_cast<std::size_t>(y) * k];
    const U full = size_ == int(sizeof(U) * 8) ? ~U{0} : (U{1} << size_) - 1;
    for (std::int32_t j = k - 1; j >= 1; --j) {
      const std::int32_t a = d[j];
      if (a == 0) continue;
      const std::int32_t r = a * tables_.strides[j];
      const std::int32_t block = tables_.moduli[j] * tables_.strides[j];
      U low;
      if constexpr (sizeof(U) == 8)
        low = wordMasks_[maskOffset_[j] + a];
      else
        low = wideMasks_[maskOffset_[j] + a];
      x = ((x & low) << r) | ((x & ~low & full) >> (block - r));
    }
    const std::int32_t r = d[0] * tables_.strides[0];
    if (r != 0) x = ((x << r) & full) | (x >> (size_ - r));
    return x;
  }
  std::uint64_t translateWord(std::uint64_t x, std::int32_t y) const {
    return translateBits<std::uint64_t>(x, y);
  }

 private:
  void buildMask(std::int32_t j, std::int32_t a, std::uint64_t* mask) const;
  const std::uint64_t* maskFor(std::int32_t j, std::int32_t a, std::uint64_t* scratch) const;

  const SearchTables& tables_;
  std::int32_t size_;
  std::int32_t words_;
  std::uint64_t full_;  // valid bits of the last word
  std::vector<std::int32_t> maskOffset_;
  std::vector<std::uint64_t> wordMasks_;      // single-word groups
  std::vector<unsigned __int128> wideMasks_;  // two-word groups
  // Multi-word groups keep their masks when they fit in a modest table, and
  // build them per call otherwise (large groups, where the search is slow
  // anyway).
  bool tableMasks_ = false;
  std::vector<std::uint64_t> masks_;
  std::vector<std::size_t> maskIndex_;
};

}  // namespace vandric
