#pragma once

#include <cstdint>
#include <cstring>

namespace vandric {

// Sets of up to 128 elements as one integer U (64 or 128 bits), stored in
// 64-bit words.

template <typename U>
inline U loadBits(const std::uint64_t* words) {
  U value;
  std::memcpy(&value, words, sizeof value);
  return value;
}

template <typename U>
inline void storeBits(std::uint64_t* words, U value) {
  std::memcpy(words, &value, sizeof value);
}

template <typename U>
inline std::int32_t lowestBit(U value) {
  if constexpr (sizeof(U) == 8) {
    return __builtin_ctzll(value);
  } else {
    const auto low = static_cast<std::uint64_t>(value);
    return low != 0 ? __builtin_ctzll(low)
                    : 64 + __builtin_ctzll(static_cast<std::uint64_t>(value >> 64));
  }
}

template <typename U>
inline std::int32_t bitCount(U value) {
  if constexpr (sizeof(U) == 8)
    return __builtin_popcountll(value);
  else
    return __builtin_popcountll(static_cast<std::uint64_t>(value)) +
           __builtin_popcountll(static_cast<std::uint64_t>(value >> 64));
}

}  // namespace vandric
