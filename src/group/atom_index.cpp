#include "group/atom_index.h"

#include <algorithm>
#include <numeric>

namespace vandric {

namespace {

// Products tabled up to this many (64 MB); a larger group works them out.
constexpr std::size_t mostTabled = std::size_t{1} << 25;

}  // namespace

CyclicIndex::CyclicIndex(std::int32_t n) : n_(n), reciprocal_(1.0 / n) {
  for (std::int32_t u = 1; 2 * u <= std::max(n, 2); ++u)
    if (std::gcd(u, n) == 1) units_.push_back(u);
  if (tableBytesFor(n) != 0) {
    table_.resize(static_cast<std::size_t>(n) * units_.size());
    for (std::int32_t x = 0; x < n; ++x)
      for (std::size_t i = 0; i < units_.size(); ++i)
        table_[static_cast<std::size_t>(x) * units_.size() + i] =
            static_cast<std::uint16_t>(static_cast<std::int64_t>(units_[i]) * x % n);
  }
}

// The units up to n/2 are half of them, as u and n - u pair up (n/2 is
// none for n > 2); Z_1 and Z_2 have the one unit 1. Euler's phi by trial
// division, so that a run's footprint costs no pass over the group.
std::size_t CyclicIndex::widthFor(std::int32_t n) {
  if (n <= 2) return 1;
  std::int64_t phi = n;
  std::int64_t rest = n;
  for (std::int64_t p = 2; p * p <= rest; ++p) {
    if (rest % p != 0) continue;
    phi -= phi / p;
    while (rest % p == 0) rest /= p;
  }
  if (rest > 1) phi -= phi / rest;
  return static_cast<std::size_t>(phi / 2);
}

std::size_t CyclicIndex::tableBytesFor(std::int32_t n) {
  const std::size_t entries = static_cast<std::size_t>(n) * widthFor(n);
  return entries <= mostTabled && n < (1 << 16) ? entries * sizeof(std::uint16_t) : 0;
}

void CyclicIndex::addTerm(const std::int64_t* from, std::int64_t* to, Element x) const {
  const std::size_t width = units_.size();
  if (!table_.empty()) {
    const std::uint16_t* row = table_.data() + static_cast<std::size_t>(x) * width;
    for (std::size_t i = 0; i < width; ++i) to[i] = from[i] + row[i];
    return;
  }
  for (std::size_t i = 0; i < width; ++i) to[i] = from[i] + product(i, x);
}

std::int32_t CyclicIndex::closingIndex(const std::int64_t* sums, Element x, std::int64_t length,
                                       std::size_t& hint) const {
  const std::size_t width = units_.size();
  const std::int64_t n = n_;
  // The sequence before the closing term: the prefix and x.
  const std::int64_t whole = (length + (x >= 0 ? 1 : 0)) * n;
  std::int64_t least = whole;
  const std::size_t start = hint < width ? hint : 0;
  for (std::size_t k = 0; k < width; ++k) {
    std::size_t i = start + k;
    if (i >= width) i -= width;
    const std::int64_t q = sums[i] + (x >= 0 ? product(i, x) : 0);
    const std::int64_t m = std::min(q, whole - q);
    if (m < n) {
      hint = i;
      return 1;
    }
    least = std::min(least, m);
  }
  return static_cast<std::int32_t>((least + n - 1) / n);
}

std::size_t CyclicIndex::openUnits(const std::int64_t* sums, std::int64_t length,
                                   std::uint32_t* open) const {
  const std::int64_t n = n_;
  const std::int64_t low = n - 2;
  const std::int64_t high = (length - 1) * n + 2;
  std::size_t count = 0;
  for (std::size_t i = 0; i < units_.size(); ++i) {
    open[count] = static_cast<std::uint32_t>(i);
    count += ((sums[i] <= low) | (sums[i] >= high)) ? 1 : 0;
  }
  return count;
}

std::int32_t CyclicIndex::closingIndexOpen(const std::int64_t* sums, Element x, std::int64_t length,
                                           std::uint32_t* open, std::size_t openCount,
                                           std::size_t& hint) const {
  const std::int64_t n = n_;
  const std::int64_t whole = (length + 1) * n;
  for (std::size_t k = 0; k < openCount; ++k) {
    const std::uint32_t i = open[k];
    const std::int64_t q = sums[i] + product(i, x);
    if (q < n || whole - q < n) {
      open[k] = open[0];
      open[0] = i;
      return 1;
    }
  }
  if (length + 2 <= 5) return 2;
  return closingIndex(sums, x, length, hint);
}

std::int32_t CyclicIndex::indexOfTerms(const std::vector<Element>& terms) const {
  if (terms.empty()) return 0;
  std::vector<std::int64_t> sums(units_.size(), 0);
  for (std::size_t t = 0; t + 1 < terms.size(); ++t) addTerm(sums.data(), sums.data(), terms[t]);
  std::size_t hint = 0;
  return closingIndex(sums.data(), -1, static_cast<std::int64_t>(terms.size()) - 1, hint);
}

}  // namespace vandric
