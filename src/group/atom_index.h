#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "group/element.h"

namespace vandric {

// The index of sequences over the cyclic group Z_n, whose elements are the
// residues 0..n-1. For a generator g = u^-1 (u a unit mod n) a term x is
// (u x mod n) g, so a sequence S has ||S||_g = sum of (u x mod n) over its
// terms, divided by n, and ind(S) = the least ||S||_g over the generators.
//
// Two facts make it cheap along a search path:
//
// - Over the units u and -u the sums add up to |S| n (every term is non-zero,
//   so (-u x mod n) = n - (u x mod n)): only the units up to n/2 are kept,
//   and each gives min(Q, |S| n - Q) for its sum Q.
// - For an atom A and any of its terms z, let T = A less z and Q_u the sum of
//   (u t mod n) over T. Then (u z mod n) is the residue in [1, n-1] of -Q_u,
//   which is not 0 (T is zero-sum free, so u z is not), so the whole sum is
//   Q_u rounded up to a multiple of n: ||A||_g = ceil(Q_u / n). The index of
//   an atom is therefore that of its prefix without the closing term,
//   rounded up, and a search that carries the sums Q_u of its path (one
//   addition per unit for every term appended) has the index of every atom
//   that closes a node from those sums and the one term it appends: the
//   closing element is never looked at.
//
// Index 1 is the least an atom has, and is found as soon as one unit gives
// a sum below n; the search of the units then stops. Atoms met one after
// another along the search are alike, so the search starts at the unit that
// gave index 1 last time (the caller's hint).
//
// A node whose children close many atoms does better: a term x adds
// a = (u x mod n) in [1, n-1] to the node's sum P_u, so u can give the atom
// closed by x index 1 only where P_u + a < n or (d + 1) n - P_u - a < n (d
// the node's terms), which needs P_u <= n - 2 or P_u >= (d - 1) n + 2. Deep
// in the tree few units are such ("open" units, found once per node); the
// atoms of the node try those alone, and where none gives index 1 the index
// is at least 2, which is the index outright for atoms of at most five
// terms (an atom of l terms has index at most l / 2: the sums over u and
// -u add up to l n).
class CyclicIndex {
 public:
  // n >= 1.
  explicit CyclicIndex(std::int32_t n);
  // What an index over Z_n takes before it is made, for a run's memory:
  // the sums a prefix carries (width()), and the bytes of its table.
  static std::size_t widthFor(std::int32_t n);
  static std::size_t tableBytesFor(std::int32_t n);

  std::int32_t modulus() const { return n_; }
  // Whether the products u x mod n come from a table (see table_).
  bool tabled() const { return !table_.empty(); }
  // Sums a prefix carries: the units up to n/2.
  std::size_t width() const { return units_.size(); }
  // The sums of a prefix with x appended: to[i] = from[i] + (u_i x mod n).
  void addTerm(const std::int64_t* from, std::int64_t* to, Element x) const;
  // The index of the atom that a sequence of `length` terms with sums
  // `sums`, followed by x (none for x < 0), closes; `hint` is the unit to
  // start from, and is left at the one that gave index 1.
  std::int32_t closingIndex(const std::int64_t* sums, Element x, std::int64_t length,
                            std::size_t& hint) const;
  // The units that can give index 1 to an atom closed by a child of a node
  // of `length` terms with sums `sums`, into `open` (width() entries of
  // room); returns how many.
  std::size_t openUnits(const std::int64_t* sums, std::int64_t length, std::uint32_t* open) const;
  // closingIndex for a child x of that node, given its open units, which
  // it reorders: the one that gave index 1 moves to the front.
  std::int32_t closingIndexOpen(const std::int64_t* sums, Element x, std::int64_t length,
                                std::uint32_t* open, std::size_t openCount,
                                std::size_t& hint) const;
  // The index of a zero-sum sequence of non-zero terms, worked out from
  // its terms alone.
  std::int32_t indexOfTerms(const std::vector<Element>& terms) const;

 private:
  std::int64_t product(std::size_t unit, Element x) const {
    if (!table_.empty()) return table_[static_cast<std::size_t>(x) * units_.size() + unit];
    // u x < 2^48 is exact in a double, and its quotient by n, taken with
    // the reciprocal, is off by at most one: a multiplication and a
    // correction in place of a division.
    const std::int64_t p = static_cast<std::int64_t>(units_[unit]) * x;
    std::int64_t r = p - static_cast<std::int64_t>(static_cast<double>(p) * reciprocal_) * n_;
    if (r < 0) r += n_;
    if (r >= n_) r -= n_;
    return r;
  }

  std::int32_t n_;
  double reciprocal_;  // 1 / n
  std::vector<std::int32_t> units_;
  // (u_i x mod n) at x * width + i, two bytes each, for n below 2^16 where
  // that takes at most 64 MB (every prime n up to about 8190); otherwise
  // each product is worked out when it is needed, several times slower.
  std::vector<std::uint16_t> table_;
};

}  // namespace vandric
