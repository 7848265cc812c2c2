#include "search/search_tables.h"

#include <algorithm>
#include <sstream>

#include "driver/settings.h"
#include "group/group.h"

namespace vandric {

SearchTables::SearchTables(const EnumeratedGroup& group, const Settings& settings) {
  size = static_cast<std::int32_t>(group.elementCount());
  words = (size + 63) / 64;
  group.appendInvariants(moduli);
  if (moduli.empty()) moduli.push_back(1);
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

  divisors = group.divisors;
  std::sort(divisors.begin(), divisors.end());
  available.assign(size, 0);
  leading.assign(size, 0);
  rank.assign(size, 0);
  negative.assign(size, 0);
  orderIndex.assign(size, 0);
  bound.assign(size, 0);
  required.assign(size, 0);
  text.resize(size);
  for (auto& m : segmentMask) m.assign(words, 0);

  std::int32_t place = 0;
  for (auto it = group.begin(); it != group.end(); ++it) rank[(*it)->index] = place++;
  for (std::int32_t x = 0; x < size; ++x) {
    ElementHandle h = group.elementAt(x);
    leading[x] = h->leading;
    anyLeading = anyLeading || h->leading;
    negative[x] = group.negate(h)->index;
    const std::int32_t order = group.order(h);
    orderIndex[x] = static_cast<std::int32_t>(
        std::lower_bound(divisors.begin(), divisors.end(), order) - divisors.begin());
    if (settings.hasOrderBound(order)) bound[x] = std::max(0, settings.orderBound(order));
    std::ostringstream out;
    h->write(out);
    text[x] = out.str();
    longestText = std::max(longestText, text[x].size());
  }
  for (ElementHandle h : group.available()) {
    available[h->index] = 1;
    segmentMask[h->leading ? 0 : 1][h->index >> 6] |= std::uint64_t{1} << (h->index & 63);
  }
  for (ElementHandle h : settings.requiredElements) required[h->index] = 1;
  requiredCount = static_cast<std::int32_t>(settings.requiredElements.size());
  lowerBound = settings.lowerBound;
  upperBound = settings.upperBound;

  if (words <= 2) {
    const std::size_t w = static_cast<std::size_t>(words);
    atOrAfter.assign(static_cast<std::size_t>(size) * w, 0);
    closingByValue.assign(static_cast<std::size_t>(size) * w, 0);
    auto set = [&](std::vector<std::uint64_t>& table, std::int32_t entry, std::int32_t bit) {
      table[static_cast<std::size_t>(entry) * w + static_cast<std::size_t>(bit >> 6)] |=
          std::uint64_t{1} << (bit & 63);
    };
    for (std::int32_t x = 0; x < size; ++x)
      for (std::int32_t y = 0; y < size; ++y)
        if (rank[y] >= rank[x]) set(atOrAfter, x, y);
    for (std::int32_t s = 0; s < size; ++s)
      for (std::int32_t x = 0; x < size; ++x) {
        const std::int32_t z = negative[add(s, x)];
        if (available[x] && available[z] && z >= x) set(closingByValue, s, x);
      }
  }
}

}  // namespace vandric
