#include "api/group_invariants.h"

#include <algorithm>

#include "engine/search_tables.h"

namespace vandric {

// The search lists the atoms of non-zero terms: zero is never available,
// so the atom "0", of length 1 and cross number 1, is never listed, and it is
// the only atom with a term 0. Every other atom has at least two terms. The
// atoms of a group other than Z_1 are all there when no restriction removes
// one, and each of these removes one wherever it applies:
// - an element withheld (/FE, /FO of a non-zero element): the atom g^ord(g)
//   of that element g;
// - /BL above 2: g + (-g) for any g other than zero;
// - /RE: with zero required, every atom; else, in a group of three elements
//   or more, h^ord(h) for an h that is neither zero nor required. Over Z_2
//   its only atom, 1 + 1, holds the one element /RE can require;
// - /OB[n,m] with 1 <= m <= n - 2, where an element g of order n exists
//   (n divides exp(G)): g^n, whose n - 1 terms before the closing one exceed
//   m. A bound of 0 or less is no bound, and an element of order n occurs at
//   most n - 1 times before the closing term of any atom, so a bound of
//   n - 1 or more, or one of an order no element has, removes nothing;
// - /BU below the largest length an atom of the group can have (the bound
//   the search itself takes, D*(G) where that is known to be D(G), else
//   exp(G)(1 + log(|G|/exp(G))) + 1), unless the run found no atom as long
//   as the bound: the lengths of the atoms run without a gap from 2 to D(G)
//   (two terms g, h of an atom of three terms or more, replaced by g + h,
//   leave an atom one term shorter), so no atom of n terms means none longer.
// /OS only reorders the elements, and the options of the output remove
// nothing.
bool searchCoveredEveryAtom(const Settings& settings, const Statistics& statistics) {
  const Group& group = settings.group();
  if (group.elementCount() == 1) return true;
  if (settings.elements().availableCount() != group.elementCount() - 1) return false;
  if (settings.lowerBound > 2) return false;
  const auto& required = settings.requiredElements;
  if (!required.empty() && (group.elementCount() > 2 || required.count(group.zero()) != 0))
    return false;
  for (const auto& [order, most] : settings.orderBounds)
    if (most >= 1 && order >= 3 && most <= order - 2 && group.exponent() % order == 0) return false;
  const std::int32_t upper = settings.upperBound;
  if (upper >= 1 && upper < longestAtom(group.moduli())) {
    const auto at = statistics.lengthCounts.find(upper);
    const bool reached = at != statistics.lengthCounts.end() && at->second != 0;
    if (upper < 2 || reached) return false;
  }
  return true;
}

GroupInvariants groupInvariants(const Settings& settings, const Statistics& statistics) {
  const Group& group = settings.group();
  GroupInvariants v;
  v.exhaustive = searchCoveredEveryAtom(settings, statistics);
  for (std::int32_t m : group.moduli()) v.davenportStar += m - 1;
  // The atom "0", never listed, has length 1 and cross number 1; over Z_1 it
  // is the only atom, and its zero-sum free sequence the empty one.
  const std::int64_t longest =
      statistics.lengthCounts.empty() ? 1 : std::max(1, statistics.lengthCounts.rbegin()->first);
  v.davenport = v.exhaustive ? longest : std::max(longest, v.davenportStar);
  v.crossNumbers = settings.crossNumbers;
  if (v.crossNumbers) {
    const CrossNumberSummary summary =
        summarizeCrossNumbers(statistics, group.moduli(), v.exhaustive);
    v.crossNumberStar = summary.conjecturedLargest;
    const Fraction one{1, 1};
    v.crossNumber = summary.counts.empty() ? one : std::max(one, summary.counts.rbegin()->first);
    v.little = summary.little;
    if (!v.exhaustive) {
      // The construction behind K*(G), an atom, less its term of order
      // exp(G): a zero-sum free sequence of cross number K*(G) - 1/exp(G).
      const std::int64_t e = group.exponent();
      const Fraction star = v.crossNumberStar;
      const Fraction littleStar =
          reduced(star.numerator * e - star.denominator, star.denominator * e);
      v.crossNumber = std::max(v.crossNumber, star);
      v.little = std::max(v.little, littleStar);
    }
  }
  return v;
}

std::string invariantsReportText(const Settings& settings, const Statistics& statistics) {
  const GroupInvariants v = groupInvariants(settings, statistics);
  const std::string bound = v.exhaustive ? "" : "at least ";
  std::string text = "\n----------Invariants----------\n";
  text += "Davenport constant D(G): " + bound + std::to_string(v.davenport) +
          "\t(D*(G) = " + std::to_string(v.davenportStar) + ")\n";
  if (v.crossNumbers) {
    text += "Cross number K(G): " + bound + fractionText(v.crossNumber) +
            "\t(K*(G) = " + fractionText(v.crossNumberStar) + ")\n";
    text += "Little cross number k(G): " + bound + fractionText(v.little) + "\n";
  }
  text += v.exhaustive ? "The search covered every atom: these are exact.\n"
                       : "The restrictions may have left atoms out: these are lower bounds.\n";
  return text;
}

}  // namespace vandric
