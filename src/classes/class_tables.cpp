#include "classes/class_tables.h"

#include <algorithm>

namespace vandric {

namespace {

std::int64_t sumOf(const MultiplicityClass& c) {
  std::int64_t sum = 0;
  for (std::int32_t m : c.multiplicities) sum += m;
  return sum;
}

}  // namespace

// Both classes come from one group and so list the same divisors in the same
// order; comparing the (divisor, count) pairs lexicographically is then the
// comparison of the counts, first divisor first.
bool orderClassLess(const OrderClass& a, const OrderClass& b) {
  return std::lexicographical_compare(a.entries.begin(), a.entries.end(), b.entries.begin(),
                                      b.entries.end());
}

// Shorter sequences first; within one length, the ascending multiplicity lists
// compared lexicographically (a proper prefix coming first).
bool multiplicityClassLess(const MultiplicityClass& a, const MultiplicityClass& b) {
  const std::int64_t sumA = sumOf(a);
  const std::int64_t sumB = sumOf(b);
  if (sumA != sumB) return sumA < sumB;
  return std::lexicographical_compare(a.multiplicities.begin(), a.multiplicities.end(),
                                      b.multiplicities.begin(), b.multiplicities.end());
}

std::ostream& writeOrderClass(std::ostream& out, const OrderClass& c) {
  out << '(';
  bool first = true;
  for (const auto& [divisor, count] : c.entries) {
    if (count == 0) continue;
    if (!first) out << ", ";
    out << divisor << ':' << count;
    first = false;
  }
  return out << ')';
}

// Labels run a, b, c, ... and carry on past z through the following ASCII
// characters ({, |, }, ...), one per distinct element.
std::ostream& writeMultiplicityClass(std::ostream& out, const MultiplicityClass& c) {
  for (std::size_t i = 0; i < c.multiplicities.size(); ++i) {
    out << static_cast<char>(static_cast<unsigned char>(97 + i));
    if (c.multiplicities[i] > 1) out << '^' << c.multiplicities[i];
  }
  return out;
}

bool CombinedClassLess::operator()(const CombinedClass& a, const CombinedClass& b) const {
  if (multiplicityClassLess(*a.multiplicity, *b.multiplicity)) return true;
  if (multiplicityClassLess(*b.multiplicity, *a.multiplicity)) return false;
  return orderClassLess(*a.order, *b.order);
}

// A known class is found without copying; only a new one is stored. The set's
// nodes never move, so the returned references stay valid as the set grows.
const OrderClass& ClassInterner::intern(const OrderClass& c) {
  auto it = orderClasses_.find(c);
  if (it == orderClasses_.end()) it = orderClasses_.insert(c).first;
  return *it;
}

const MultiplicityClass& ClassInterner::intern(const MultiplicityClass& c) {
  auto it = multiplicityClasses_.find(c);
  if (it == multiplicityClasses_.end()) it = multiplicityClasses_.insert(c).first;
  return *it;
}

}  // namespace vandric
