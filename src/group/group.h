#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "group/element.h"

namespace vandric {

// Z_m1+...+Z_mk, its elements dense indices 0..|G|-1 (see Element). The group
// keeps one byte of flags and two bytes of order per element; residues,
// negatives, sums and texts are worked out from the index, so a group of
// 2^24 elements costs about 50 MB and builds in a fraction of a second.
//
// The element order, in which the search takes its candidates, puts the
// leading elements first, each block in value order; `rank` is an element's
// place in it.
class Group {
 public:
  // The moduli must pass groupBuildProblem. Elements of a forbidden order are
  // not available; zero never is.
  Group(std::vector<std::int32_t> moduli, const std::vector<std::int32_t>& forbiddenOrders);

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

  bool isLeading(Element e) const { return (flags_[e] & leadingFlag) != 0; }
  void markLeading(Element e);
  // Whether a comes before b in the element order.
  bool less(Element a, Element b) const {
    if (isLeading(a) != isLeading(b)) return isLeading(a);
    return a < b;
  }
  std::int32_t rank(Element e) const;
  // The element at a place of the element order.
  Element atRank(std::int32_t place) const;
  // The leading elements in value order.
  const std::vector<Element>& leadingElements() const { return leading_; }

  bool isAvailable(Element e) const { return (flags_[e] & availableFlag) != 0; }
  void removeAvailable(Element e);
  std::int32_t availableCount() const { return availableCount_; }

 private:
  static constexpr std::uint8_t availableFlag = 1;
  static constexpr std::uint8_t leadingFlag = 2;

  std::vector<std::int32_t> moduli_;
  std::vector<std::int32_t> strides_;  // the index weight of each factor's residue
  std::int32_t size_ = 1;
  std::vector<std::int32_t> divisors_;
  std::vector<std::uint16_t> orderIndex_;
  std::vector<std::uint8_t> flags_;
  std::vector<Element> leading_;
  std::int32_t availableCount_ = 0;
};

}  // namespace vandric
