#include "classes/class_tables.h"

#include <algorithm>
#include <charconv>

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

char* writeInteger(char* at, std::int64_t value) {
  return std::to_chars(at, at + integerBound, value).ptr;
}

std::size_t textBound(const OrderClass& c) {
  return 2 + c.entries.size() * (2 * integerBound + 3);
}

char* writeText(char* at, const OrderClass& c) {
  *at++ = '(';
  bool first = true;
  for (const auto& [divisor, count] : c.entries) {
    if (count == 0) continue;
    if (!first) {
      *at++ = ',';
      *at++ = ' ';
    }
    at = writeInteger(at, divisor);
    *at++ = ':';
    at = writeInteger(at, count);
    first = false;
  }
  *at++ = ')';
  return at;
}

std::size_t textBound(const MultiplicityClass& c) {
  return c.multiplicities.size() * (integerBound + 2);
}

// Labels run a, b, c, ... and carry on past z through the following ASCII
// characters ({, |, }, ...), one per distinct element.
char* writeText(char* at, const MultiplicityClass& c) {
  for (std::size_t i = 0; i < c.multiplicities.size(); ++i) {
    *at++ = static_cast<char>(static_cast<unsigned char>(97 + i));
    if (c.multiplicities[i] > 1) {
      *at++ = '^';
      at = writeInteger(at, c.multiplicities[i]);
    }
  }
  return at;
}

namespace {

template <typename Class>
std::ostream& writeClass(std::ostream& out, const Class& c) {
  std::string text(textBound(c), '\0');
  text.resize(static_cast<std::size_t>(writeText(text.data(), c) - text.data()));
  return out << text;
}

}  // namespace

std::ostream& writeOrderClass(std::ostream& out, const OrderClass& c) {
  return writeClass(out, c);
}

std::ostream& writeMultiplicityClass(std::ostream& out, const MultiplicityClass& c) {
  return writeClass(out, c);
}

// Interned classes that are one object are equal without a look at them;
// the report's table of combined classes compares many of those.
bool CombinedClassLess::operator()(const CombinedClass& a, const CombinedClass& b) const {
  if (a.multiplicity != b.multiplicity) {
    const std::int64_t sumA = sumOf(*a.multiplicity);
    const std::int64_t sumB = sumOf(*b.multiplicity);
    if (sumA != sumB) return sumA < sumB;
    const auto& ma = a.multiplicity->multiplicities;
    const auto& mb = b.multiplicity->multiplicities;
    const auto order =
        std::lexicographical_compare_three_way(ma.begin(), ma.end(), mb.begin(), mb.end());
    if (order != 0) return order < 0;
  }
  return a.order != b.order && orderClassLess(*a.order, *b.order);
}

namespace {

// A known class is found without copying; only a new one is stored, at the
// place the search for it found, with no second search. The set's nodes
// never move, so the returned references stay valid as the set grows.
template <typename Set, typename Class>
const Class& internInto(Set& set, const Class& c) {
  // The merged counts intern their classes in ascending order: one
  // comparison with the last, rather than a search down the tree.
  if (set.empty() || set.key_comp()(*set.rbegin(), c)) return *set.emplace_hint(set.end(), c);
  const auto at = set.lower_bound(c);
  if (at != set.end() && !set.key_comp()(c, *at)) return *at;
  return *set.insert(at, c);
}

}  // namespace

const OrderClass& ClassInterner::intern(const OrderClass& c) {
  return internInto(orderClasses_, c);
}

const MultiplicityClass& ClassInterner::intern(const MultiplicityClass& c) {
  return internInto(multiplicityClasses_, c);
}

}  // namespace vandric
