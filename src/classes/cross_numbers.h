#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "classes/class_tables.h"
#include "classes/statistics.h"

namespace vandric {

// A non-negative rational in lowest terms.
struct Fraction {
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;

  friend bool operator<(const Fraction& a, const Fraction& b) {
    return static_cast<__int128>(a.numerator) * b.denominator <
           static_cast<__int128>(b.numerator) * a.denominator;
  }
  friend bool operator==(const Fraction& a, const Fraction& b) {
    return a.numerator == b.numerator && a.denominator == b.denominator;
  }
};

// n/d reduced; d > 0.
Fraction reduced(std::int64_t n, std::int64_t d);
// "4/3", or "2" for an integer.
std::string fractionText(const Fraction& f);

// The cross number k(S) of a sequence, the sum of 1/ord(g) over its terms,
// from its order class: every term of order d adds 1/d. With the exponent e
// as common denominator the sum is an integer over e.
Fraction crossNumberOf(const OrderClass& c, std::int32_t exponent);
// The same from the counts per order place of the ascending divisors.
Fraction crossNumberOf(const std::vector<std::int32_t>& countsByPlace,
                       const std::vector<std::int32_t>& divisors);

// K*(G) = 1/exp(G) + the sum of (q-1)/q over the prime-power cyclic
// components Z_q of G, the conjectured largest cross number of an atom.
Fraction crossNumberStar(const std::vector<std::int32_t>& moduli);

// What the report says of the cross numbers of the atoms counted.
struct CrossNumberSummary {
  std::map<Fraction, std::int64_t> counts;  // atoms by cross number
  Fraction conjecturedLargest;              // K*(G)
  bool complete = false;                    // whether `little` is known
  Fraction little;                          // k(G)
};
// The atoms of the order classes counted and those counted by cross number
// alone together.
CrossNumberSummary summarizeCrossNumbers(const Statistics& statistics,
                                         const std::vector<std::int32_t>& moduli, bool complete);

// The cross-number part of the report, from the order classes counted:
// the atoms of each cross number, the extremes, K*(G), and, when `complete`
// (every zero-sum free sequence was searched), the little cross number
// k(G). Every zero-sum free S other than the empty one closes to the atom S
// with -sum(S) appended, and every atom minus any one term is zero-sum
// free, so k(G) is the largest k(A) - 1/ord(g) over the atoms A and their
// terms g, that is over A with g of A's largest order, or 0 without atoms.
std::string crossNumberReport(const Statistics& statistics, const std::vector<std::int32_t>& moduli,
                              bool complete);

}  // namespace vandric
