#pragma once

#include <cstddef>
#include <cstdint>

namespace vandric {

// Whether the console shows a sequence after `last` was the last one shown:
// with depth n it shows every sequence whose first difference from `last`
// lies within its first n terms, every longer one, and every one that
// repeats `last` term for term as far as it goes; depth 0 shows all.
template <typename T>
bool displayRuleAllows(const T* sequence, std::size_t length, const T* last, std::size_t lastLength,
                       std::int32_t depth) {
  std::size_t same = 0;
  while (same < length && same < lastLength && sequence[same] == last[same]) ++same;
  return depth <= 0 || static_cast<std::int64_t>(same) + 1 <= depth || length > lastLength ||
         same == length;
}

}  // namespace vandric
