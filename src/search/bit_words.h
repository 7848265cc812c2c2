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

// Without the population-count instruction in the target (the portable
// default build), the compiler's builtin is a library call; the word-parallel
// count below is a dozen inline instructions.
inline std::int32_t wordBitCount(std::uint64_t x) {
#ifdef __POPCNT__
  return __builtin_popcountll(x);
#else
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<std::int32_t>((x * 0x0101010101010101ULL) >> 56);
#endif
}

template <typename U>
inline std::int32_t bitCount(U value) {
  if constexpr (sizeof(U) == 8)
    return wordBitCount(value);
  else
    return wordBitCount(static_cast<std::uint64_t>(value)) +
           wordBitCount(static_cast<std::uint64_t>(value >> 64));
}

}  // namespace vandric
