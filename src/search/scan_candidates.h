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

}  // namespace vandric
