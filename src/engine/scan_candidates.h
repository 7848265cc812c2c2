#pragma once

#include <cstddef>
#include <cstdint>

namespace vandric {

// The next candidate of a node whose sets span several words, advancing its
// scan: the first available element at or after the cursor, in element
// order, that is not excluded. Leading elements (segment 0) come before the
// others (segment 1). The last term itself is skipped when its order bound
// withholds it.
template <typename Frame>
inline std::int32_t scanCandidate(Frame& f, const std::uint64_t* const* masks,
                                  const std::uint64_t* excluded, std::size_t words) {
  while (f.segment < 2) {
    const std::uint64_t* mask = masks[f.segment];
    std::size_t w = static_cast<std::size_t>(f.cursor) >> 6;
    if (w < words) {
      std::uint64_t m = mask[w] & ~excluded[w] & (~std::uint64_t{0} << (f.cursor & 63));
      while (true) {
        if (m != 0) {
          const std::int32_t p = static_cast<std::int32_t>(w * 64) + __builtin_ctzll(m);
          if (p == f.last && f.excludeLast) {
            m &= m - 1;
            continue;
          }
          f.cursor = p + 1;
          return p;
        }
        if (++w >= words) break;
        m = mask[w] & ~excluded[w];
      }
    }
    if (f.segment == 0) {
      f.segment = 1;
      f.cursor = 0;
    } else {
      f.segment = 2;
    }
  }
  return -1;
}

// The candidates that scanCandidate would give from the scan position
// (segment, cursor) on, as a set of `words` words in `out`, and their number.
inline std::int64_t scanRemaining(const std::uint64_t* const* masks, const std::uint64_t* excluded,
                                  std::size_t words, std::int32_t segment, std::int32_t cursor,
                                  std::int32_t last, bool excludeLast, std::uint64_t* out) {
  std::int64_t count = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const auto first = static_cast<std::int64_t>(w) * 64;
    const std::uint64_t from = cursor <= first        ? ~std::uint64_t{0}
                               : cursor >= first + 64 ? 0
                                                      : ~std::uint64_t{0} << (cursor - first);
    std::uint64_t m = 0;
    if (segment == 0) m = (masks[0][w] & from) | masks[1][w];
    if (segment == 1) m = masks[1][w] & from;
    m &= ~excluded[w];
    if (excludeLast && last >= 0 && static_cast<std::size_t>(last >> 6) == w)
      m &= ~(std::uint64_t{1} << (last & 63));
    out[w] = m;
    count += __builtin_popcountll(m);
  }
  return count;
}

}  // namespace vandric
