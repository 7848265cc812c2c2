#include "engine/search_tables.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "config/settings.h"
#include "engine/search_path.h"
#include "group/group.h"

namespace vandric {

// No atom over G is longer than the Davenport constant D(G), the least l such
// that every sequence of l terms has a non-empty zero-sum part. For p-groups
// (Olson) and groups of rank at most two (Olson, van Emde Boas) it equals
// D*(G) = 1 + sum of (m_i - 1); for the others D(G) <= exp(G) (1 + ln(|G| /
// exp(G))) (van Emde Boas and Kruyswijk), rounded up and one more for safety.
std::int32_t longestAtom(const std::vector<std::int32_t>& moduli) {
  std::vector<std::int32_t> factors;
  for (std::int32_t m : moduli)
    if (m > 1) factors.push_back(m);
  if (factors.empty()) return 1;
  std::int64_t star = 1;
  std::int64_t order = 1;
  for (std::int32_t m : factors) {
    star += m - 1;
    order *= m;
  }
  auto primePower = [](std::int64_t n) {
    std::int64_t p = 2;
    while (p * p <= n && n % p != 0) ++p;
    if (n % p != 0) return true;  // n is prime
    while (n % p == 0) n /= p;
    return n == 1;
  };
  if (factors.size() <= 2 || primePower(order)) return static_cast<std::int32_t>(star);
  const auto exponent = static_cast<long double>(factors.back());
  const long double bound = exponent * (1 + std::log(static_cast<long double>(order) / exponent));
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(bound)) + 1, order));
}

std::int32_t searchLengthBound(const std::vector<std::int32_t>& moduli, std::int32_t asked) {
  const std::int32_t longest = longestAtom(moduli);
  return asked >= 1 ? std::min(asked, longest) : longest;
}

SearchTables::SearchTables(const Group& group, const Settings& settings, bool texts) {
  size = group.elementCount();
  words = (size + 63) / 64;
  moduli = group.moduli();
  const std::size_t k = moduli.size();
  strides.assign(k, 1);
  for (std::size_t j = k - 1; j > 0; --j) strides[j - 1] = strides[j] * moduli[j];

  digits.assign(static_cast<std::size_t>(size) * k, 0);
  for (std::int32_t x = 0; x < size; ++x) {
    std::int32_t rest = x;
    for (std::size_t j = 0; j < k; ++j) {
      digits[x * k + j] = rest / strides[j];
      rest %= strides[j];
    }
  }

  divisors = group.divisors();
  available.assign(size, 0);
  leading.assign(size, 0);
  rank.assign(size, 0);
  negative.assign(size, 0);
  orderIndex.assign(size, 0);
  noOrders.assign(size, 0);
  crossWeight.assign(size, 0);
  bound.assign(size, 0);
  required.assign(size, 0);
  if (texts) text.resize(size);
  for (auto& m : segmentMask) m.assign(words, 0);

  const ElementChoice& elements = settings.elements();
  anyLeading = !elements.leadingElements().empty();
  for (Element x = 0; x < size; ++x) {
    leading[x] = elements.isLeading(x);
    rank[x] = elements.rank(x);
    negative[x] = group.negate(x);
    orderIndex[x] = group.orderIndex(x);
    crossWeight[x] = divisors.back() / divisors[orderIndex[x]];
    const std::int32_t order = group.order(x);
    if (settings.hasOrderBound(order)) bound[x] = std::max(0, settings.orderBound(order));
    if (texts) {
      text[x] = group.text(x);
      longestText = std::max(longestText, text[x].size());
    }
    if (elements.isAvailable(x)) {
      available[x] = 1;
      segmentMask[leading[x] ? 0 : 1][x >> 6] |= std::uint64_t{1} << (x & 63);
    }
  }
  if (texts && longestText <= textSlot) {
    textSlots.assign(static_cast<std::size_t>(size) * textSlot, 0);
    for (Element x = 0; x < size; ++x)
      std::copy(text[x].begin(), text[x].end(),
                textSlots.begin() + static_cast<std::ptrdiff_t>(x * textSlot));
  }
  requiredMask.assign(static_cast<std::size_t>(words), 0);
  for (Element e : settings.requiredElements) {
    required[e] = 1;
    requiredMask[static_cast<std::size_t>(e >> 6)] |= std::uint64_t{1} << (e & 63);
  }
  requiredCount = static_cast<std::int32_t>(settings.requiredElements.size());
  lowerBound = settings.lowerBound;
  // Knowing the longest atom, the search never works out the candidates of
  // children that cannot have any.
  upperBound = searchLengthBound(moduli, settings.upperBound);

  if (words <= 2) {
    const std::size_t w = static_cast<std::size_t>(words);
    atOrAfter.assign(static_cast<std::size_t>(size) * w, 0);
    for (std::int32_t x = 0; x < size; ++x)
      for (std::int32_t y = 0; y < size; ++y)
        if (rank[y] >= rank[x]) setBit(atOrAfter, x, y);
  }
  if (words <= mostCountWords) buildClosingMasks();
}

void SearchTables::setBit(std::vector<std::uint64_t>& table, std::int32_t entry,
                          std::int32_t bit) const {
  table[static_cast<std::size_t>(entry) * static_cast<std::size_t>(words) +
        static_cast<std::size_t>(bit >> 6)] |= std::uint64_t{1} << (bit & 63);
}

void SearchTables::buildClosingMasks() {
  const std::size_t entries = static_cast<std::size_t>(size) * static_cast<std::size_t>(words);
  closingByValue.assign(entries, 0);
  const bool layered = requiredCount < 0;
  closingIntoRequired.assign(layered ? entries : 0, 0);
  for (std::int32_t s = 0; s < size; ++s)
    for (std::int32_t x = 0; x < size; ++x) {
      const std::int32_t z = negative[add(s, x)];
      if (available[x] && available[z] && z >= x) setBit(closingByValue, s, x);
      if (layered && required[z] && z != x) setBit(closingIntoRequired, s, x);
    }
}

void SearchTables::buildCrossPairs() {
  heaviestWeight = 0;
  for (std::int32_t x = 1; x < size; ++x) heaviestWeight = std::max(heaviestWeight, crossWeight[x]);
  std::int32_t lightest = heaviestWeight;
  for (std::int32_t x = 1; x < size; ++x) lightest = std::min(lightest, crossWeight[x]);
  crossShortfall.assign(size, 0);
  for (std::int32_t x = 1; x < size; ++x) crossShortfall[x] = heaviestWeight - crossWeight[x];
  // Weights are exp(G) / ord(g) <= exp(G) / 2 <= 64 for the non-zero
  // elements of a group of at most 128 elements, and exp(G) for 0, so a sum
  // of two is at most 192, and with at most 131 rows an entry fits 16 bits.
  const bool layered = requiredCount < 0;
  crossPairs.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0);
  crossLittle.assign(crossPairs.size(), 0);
  crossLittleBound.assign(size, 0);
  for (std::int32_t s = 0; s < size; ++s)
    for (std::int32_t x = 1; x < size; ++x) {
      const std::int32_t z = negative[add(s, x)];
      const std::size_t v = static_cast<std::size_t>(crossWeight[x] + crossWeight[z]);
      const bool newZ = layered && required[z] && z != x;
      const std::size_t at = static_cast<std::size_t>(s) * static_cast<std::size_t>(size) + x;
      crossPairs[at] = static_cast<std::uint16_t>(v * crossRows + (newZ ? layerUnit : 0));
      // z = 0 never closes an atom: 0 is never available.
      if (z == 0) continue;
      const std::size_t vq =
          v + static_cast<std::size_t>(std::max(crossShortfall[x], crossShortfall[z]));
      crossLittle[at] = static_cast<std::uint16_t>(v << 8 | vq);
      crossLittleBound[s] = std::max(crossLittleBound[s], static_cast<std::int32_t>(v) - lightest);
    }
}

}  // namespace vandric
