#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "engine/bit_words.h"
#include "engine/search_tables.h"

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

  // Fast path for groups of at most 512 elements, whose bitsets fit in one
  // value U (an integer of 64 or 128 bits, or WordBits of three to eight
  // words). Each element's translation is a short list of masked shifts
  // worked out once, one per factor in which it is not 0.
  template <typename U>
  U translateBits(U x, std::int32_t y) const {
    const auto& steps = stepsOf<U>();
    for (std::uint32_t i = stepStart_[y]; i < stepStart_[y + 1]; ++i) {
      const Step<U>& s = steps[i];
      x = ((x & s.stay) << s.up) | ((x & s.wrap) >> s.down);
    }
    return x;
  }
  std::uint64_t translateWord(std::uint64_t x, std::int32_t y) const {
    return translateBits<std::uint64_t>(x, y);
  }

 private:
  // Inside every block of one factor, the bits that stay in the block move up
  // and the others wrap around to its start.
  template <typename U>
  struct Step {
    U stay;
    U wrap;
    std::int32_t up;
    std::int32_t down;
  };
  template <typename U>
  const std::vector<Step<U>>& stepsOf() const {
    if constexpr (IsWordBits<U>::value)
      return std::get<std::vector<Step<U>>>(manySteps_);
    else if constexpr (sizeof(U) == 8)
      return wordSteps_;
    else
      return wideSteps_;
  }
  template <typename U>
  void buildSteps(std::vector<Step<U>>& steps);

  void buildMask(std::int32_t j, std::int32_t a, std::uint64_t* mask) const;
  const std::uint64_t* maskFor(std::int32_t j, std::int32_t a, std::uint64_t* scratch) const;

  const SearchTables& tables_;
  std::int32_t size_;
  std::int32_t words_;
  std::uint64_t full_;  // valid bits of the last word
  std::vector<std::int32_t> maskOffset_;
  std::vector<std::uint32_t> stepStart_;            // per element, into the steps
  std::vector<Step<std::uint64_t>> wordSteps_;      // single-word groups
  std::vector<Step<unsigned __int128>> wideSteps_;  // two-word groups
  // Groups of three to eight words, one list for their width.
  template <std::size_t... N>
  using StepLists = std::tuple<std::vector<Step<WordBits<N>>>...>;
  StepLists<3, 4, 5, 6, 7, 8> manySteps_;
  // Multi-word groups keep their masks when they fit in a modest table, and
  // build them per call otherwise (large groups, where the search is slow
  // anyway).
  bool tableMasks_ = false;
  std::vector<std::uint64_t> masks_;
  std::vector<std::size_t> maskIndex_;
};

}  // namespace vandric
