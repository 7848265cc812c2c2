/*
 * Computes cross numbers as exact fractions and writes their section of the report. Sums are held
 * as integers over exp(G), the lcm of the moduli, and pass through reduced() at the end, so that
 * equal values meet in one map entry. summarizeCrossNumbers joins the atoms tallied by order class
 * with those tallied by cross number alone, and crossNumberReport prints the result.
 */
#include "classes/cross_numbers.h"

#include <numeric>
#include <sstream>

namespace vandric {

Fraction reduced(std::int64_t n, std::int64_t d) {
  const std::int64_t g = std::gcd(n, d);
  // The gcd is 0 only for 0/0; a zero over a positive d has gcd d and comes out as 0/1.
  return g == 0 ? Fraction{0, 1} : Fraction{n / g, d / g};
}

std::string fractionText(const Fraction& f) {
  if (f.denominator == 1) return std::to_string(f.numerator);
  return std::to_string(f.numerator) + "/" + std::to_string(f.denominator);
}

Fraction crossNumberOf(const OrderClass& c, std::int32_t exponent) {
  std::int64_t numerator = 0;
  for (const auto& [divisor, count] : c.entries)
    numerator += std::int64_t{count} * (exponent / divisor);
  return reduced(numerator, exponent);
}

Fraction crossNumberOf(const std::vector<std::int32_t>& countsByPlace,
                       const std::vector<std::int32_t>& divisors) {
  // The last divisor serves as the exponent, so the list must not be empty and each divisor must
  // divide the last, or the quotients below would truncate.
  const std::int32_t exponent = divisors.back();
  std::int64_t numerator = 0;
  for (std::size_t i = 0; i < divisors.size(); ++i)
    numerator += std::int64_t{countsByPlace[i]} * (exponent / divisors[i]);
  return reduced(numerator, exponent);
}

Fraction crossNumberStar(const std::vector<std::int32_t>& moduli) {
  std::int64_t exponent = 1;
  for (std::int32_t m : moduli) exponent = std::lcm(exponent, std::int64_t{m});
  // Over the common denominator exp(G): 1 + the sum of exp(G)(q-1)/q.
  std::int64_t numerator = 1;
  for (std::int32_t m : moduli) {
    std::int32_t rest = m;
    for (std::int32_t p = 2; rest > 1; ++p) {
      // Once p * p exceeds rest, what is left is prime, and p jumps to it. For modulus 12 alone, q
      // = 4 adds 9 and q = 3 adds 8, giving 18/12 = 3/2.
      if (static_cast<std::int64_t>(p) * p > rest) p = rest;
      if (rest % p != 0) continue;
      std::int64_t q = 1;
      while (rest % p == 0) {
        rest /= p;
        q *= p;
      }
      numerator += exponent / q * (q - 1);
    }
  }
  return reduced(numerator, exponent);
}

CrossNumberSummary summarizeCrossNumbers(const Statistics& statistics,
                                         const std::vector<std::int32_t>& moduli, bool complete) {
  std::int64_t exponent = 1;
  for (std::int32_t m : moduli) exponent = std::lcm(exponent, std::int64_t{m});
  const auto e = static_cast<std::int32_t>(exponent);
  CrossNumberSummary summary;
  summary.conjecturedLargest = crossNumberStar(moduli);
  summary.complete = complete;
  for (const auto& [orderClass, count] : statistics.orderClassCounts) {
    // Indexing the map would create an entry even for a zero count, and the report counts entries
    // as distinct cross numbers.
    if (count == 0) continue;
    const Fraction k = crossNumberOf(*orderClass, e);
    summary.counts[k] += count;
    std::int32_t largestOrder = 1;
    // The last entry with terms wins, which is the largest order only while entries ascend by
    // divisor.
    for (const auto& [divisor, terms] : orderClass->entries)
      if (terms > 0) largestOrder = divisor;
    // k - 1/order over a common denominator: k = 1 with largest order 6 gives 5/6.
    const Fraction withoutOne =
        reduced(k.numerator * largestOrder - k.denominator, k.denominator * largestOrder);
    if (summary.little < withoutOne) summary.little = withoutOne;
  }
  for (const auto& [times, count] : statistics.crossCounts)
    if (count != 0) summary.counts[reduced(times, exponent)] += count;
  // This value already belongs to a zero-sum free sequence, so no term is taken off; -1 means none
  // was met.
  if (statistics.littleCross >= 0) {
    const Fraction k = reduced(statistics.littleCross, exponent);
    if (summary.little < k) summary.little = k;
  }
  return summary;
}

std::string crossNumberReport(const Statistics& statistics, const std::vector<std::int32_t>& moduli,
                              bool complete) {
  const CrossNumberSummary summary = summarizeCrossNumbers(statistics, moduli, complete);
  const auto& counts = summary.counts;
  std::ostringstream out;
  out << "----------Cross Number Statistics----------\n";
  for (const auto& [k, count] : counts)
    out << fractionText(k) << '\t' << count << " element" << (count != 1 ? "s" : "") << '\n';
  out << counts.size() << " distinct cross numbers.\n";
  // The map ascends by value, so its ends are the extremes; an empty map has no ends to read.
  if (!counts.empty()) {
    out << "Largest cross number: " << fractionText(counts.rbegin()->first)
        << "\t(K*(G) = " << fractionText(summary.conjecturedLargest) << ")\n";
    out << "Smallest cross number: " << fractionText(counts.begin()->first) << '\n';
  }
  if (complete) out << "Little cross number k(G): " << fractionText(summary.little) << '\n';
  out << '\n';
  return out.str();
}

}  // namespace vandric
