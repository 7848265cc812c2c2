#include "group/group.h"

#include <algorithm>
#include <numeric>

namespace vandric {

namespace {

// Least non-negative residue, also for negative d.
std::int32_t reduced(std::int32_t d, std::int32_t m) {
  std::int64_t r = std::int64_t{d} % m;
  if (r < 0) r += m;
  return static_cast<std::int32_t>(r);
}

std::vector<std::int32_t> divisorsOf(std::int32_t n) {
  std::vector<std::int32_t> small;
  std::vector<std::int32_t> large;
  for (std::int64_t d = 1; d * d <= n; ++d) {
    if (n % d != 0) continue;
    small.push_back(static_cast<std::int32_t>(d));
    if (n / d != d) large.push_back(static_cast<std::int32_t>(n / d));
  }
  small.insert(small.end(), large.rbegin(), large.rend());
  return small;
}

std::int32_t placeOf(const std::vector<std::int32_t>& sorted, std::int32_t value) {
  return static_cast<std::int32_t>(std::lower_bound(sorted.begin(), sorted.end(), value) -
                                   sorted.begin());
}

}  // namespace

Group::Group(std::vector<std::int32_t> moduli) : moduli_(std::move(moduli)) {
  // No factors at all is the trivial group: one element, the empty tuple.
  const std::size_t k = moduli_.size();
  strides_.assign(k, 1);
  for (std::size_t j = k; j-- > 1;) strides_[j - 1] = strides_[j] * moduli_[j];
  size_ = k == 0 ? 1 : strides_[0] * moduli_[0];
  std::int64_t exponent = 1;
  for (std::int32_t m : moduli_) exponent = std::lcm(exponent, std::int64_t{m});
  divisors_ = divisorsOf(static_cast<std::int32_t>(exponent));
  const auto d = static_cast<std::int32_t>(divisors_.size());

  // Orders, factor by factor. In Z_m the residue r has order m / gcd(r, m);
  // the gcds come from a sieve over the divisors of m (each multiple of a
  // divisor takes it, the larger divisors later), which costs m times the sum
  // of 1/g rather than a gcd per residue. The order of a tuple is the lcm of
  // its residues' orders; orders are kept as places among the divisors of the
  // exponent, and the lcm of a place with a residue's order comes from a
  // table, so the pass over the elements does no arithmetic beyond lookups.
  orderIndex_.assign(static_cast<std::size_t>(size_), 0);
  std::vector<std::uint16_t> residueOrder;  // by residue: place among the factor's divisors
  std::vector<std::uint16_t> lcmPlace;      // by (place so far, factor divisor place)
  std::int32_t done = 1;                    // elements of the factors handled so far
  for (std::size_t j = 0; j < k; ++j) {
    const std::int32_t m = moduli_[j];
    const std::vector<std::int32_t> factorDivisors = divisorsOf(m);
    const auto f = static_cast<std::int32_t>(factorDivisors.size());
    // The multiples of g have gcd at least g with m; the last divisor to
    // reach a residue is its gcd, and m / gcd is its order.
    residueOrder.assign(static_cast<std::size_t>(m), 0);
    for (std::int32_t p = 0; p < f; ++p) {
      const std::int32_t g = factorDivisors[p];
      const auto place = static_cast<std::uint16_t>(placeOf(factorDivisors, m / g));
      for (std::int32_t r = 0; r < m; r += g) residueOrder[r] = place;
    }
    lcmPlace.resize(static_cast<std::size_t>(d) * f);
    for (std::int32_t a = 0; a < d; ++a)
      for (std::int32_t b = 0; b < f; ++b)
        lcmPlace[static_cast<std::size_t>(a) * f + b] = static_cast<std::uint16_t>(
            placeOf(divisors_, std::lcm(divisors_[a], factorDivisors[b])));
    // Index i*m + r of the first j+1 factors extends index i of the first j;
    // going down, every entry is read before its place is written.
    for (std::int32_t i = done; i-- > 0;) {
      const std::uint16_t* row = &lcmPlace[static_cast<std::size_t>(orderIndex_[i]) * f];
      std::uint16_t* out = &orderIndex_[static_cast<std::size_t>(i) * m];
      for (std::int32_t r = 0; r < m; ++r) out[r] = row[residueOrder[r]];
    }
    done *= m;
  }
}

std::string Group::name() const {
  std::string text;
  for (std::size_t i = 0; i < moduli_.size(); ++i) {
    if (i != 0) text += ' ';
    text += std::to_string(moduli_[i]);
  }
  return text;
}

std::int32_t Group::lengthBound() const {
  if (moduli_.size() == 1) return moduli_[0] - 1;
  std::int64_t bound = 1;
  for (std::int32_t m : moduli_) bound += m - 1;
  return static_cast<std::int32_t>(bound);
}

Element Group::add(Element a, Element b) const {
  if (moduli_.size() == 1) {
    const std::int32_t s = a + b;
    return s >= size_ ? s - size_ : s;
  }
  Element sum = 0;
  for (std::size_t j = 0; j < moduli_.size(); ++j) {
    std::int32_t s = residue(a, j) + residue(b, j);
    if (s >= moduli_[j]) s -= moduli_[j];
    sum += s * strides_[j];
  }
  return sum;
}

Element Group::negate(Element a) const {
  Element negative = 0;
  for (std::size_t j = 0; j < moduli_.size(); ++j) {
    const std::int32_t r = residue(a, j);
    negative += (r == 0 ? 0 : moduli_[j] - r) * strides_[j];
  }
  return negative;
}

Element Group::fromIntegers(const std::vector<std::int32_t>& integers) const {
  Element e = 0;
  for (std::size_t j = 0; j < moduli_.size(); ++j)
    e += reduced(integers[j], moduli_[j]) * strides_[j];
  return e;
}

std::string Group::text(Element e) const {
  std::string text;
  for (std::size_t j = 0; j < moduli_.size(); ++j) {
    if (j != 0) text += ',';
    text += std::to_string(residue(e, j));
  }
  return text;
}

}  // namespace vandric
