#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "group/element.h"

namespace vandric {

// Z_m1+...+Z_mk, its elements dense indices 0..|G|-1 (see Element). The group
// keeps two bytes of order per element; residues, negatives, sums and texts
// are worked out from the index, so a group of 2^24 elements costs about
// 32 MB and builds in a fraction of a second.
//
// A group is what its moduli make it and nothing else: which elements a run
// takes, and in what order, is the run's (ElementChoice).
class Group {
 public:
  // The moduli must pass groupBuildProblem.
  explicit Group(std::vector<std::int32_t> moduli);

  bool operator==(const Group&) const = default;

  // The invariant factors, as given.
  const std::vector<std::int32_t>& moduli() const { return moduli_; }
  // The moduli joined by blanks: "12" for Z_12, "2 4" for Z_2+Z_4.
  std::string name() const;
  std::int32_t elementCount() const { return size_; }
  // The moduli above 1: 0 for the trivial group, 1 for a cyclic one.
  std::int32_t rank() const {
    std::int32_t r = 0;
    for (std::int32_t m : moduli_) r += m > 1 ? 1 : 0;
    return r;
  }
  // The least common multiple of the moduli, and its divisors ascending.
  std::int32_t exponent() const { return divisors_.back(); }
  const std::vector<std::int32_t>& divisors() const { return divisors_; }
  // The longest sequence the block algorithm may need: 1 + sum of (m_i - 1)
  // for a direct sum, m - 1 for Z_m.
  std::int32_t lengthBound() const;

  std::int32_t residue(Element e, std::size_t factor) const {
    return e / strides_[factor] % moduli_[factor];
  }
  std::int32_t order(Element e) const { return divisors_[orderIndex_[e]]; }
  // The place of e's order among the divisors of the exponent.
  std::int32_t orderIndex(Element e) const { return orderIndex_[e]; }
  Element zero() const { return 0; }
  Element add(Element a, Element b) const;
  Element negate(Element a) const;
  // The element whose residues are the integers reduced into their factors;
  // the caller gives one integer per factor.
  Element fromIntegers(const std::vector<std::int32_t>& integers) const;

  // The text form: the residues joined by commas, "3" in Z_12, "1,3" in
  // Z_2+Z_4.
  std::string text(Element e) const;
  std::ostream& write(std::ostream& out, Element e) const { return out << text(e); }

 private:
  std::vector<std::int32_t> moduli_;
  std::vector<std::int32_t> strides_;  // the index weight of each factor's residue
  std::int32_t size_ = 1;
  std::vector<std::int32_t> divisors_;
  std::vector<std::uint16_t> orderIndex_;
};

}  // namespace vandric
