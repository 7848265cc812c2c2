#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vandric {

// Sets of elements as one value U: an integer of 64 or 128 bits, or for up to
// 512 elements a WordBits of several words, stored in 64-bit words.

// A set of up to 64 * N elements as N words, with the operators of an
// unsigned integer of that many bits, so that the count loop is one piece of
// code for every width: the compiler keeps the words in registers and works
// each operation word by word. Shifts take any distance below 64 * N.
template <std::size_t N>
struct WordBits {
  std::uint64_t w[N];

  // Not explicit: U{0}, U{1} << y and a test against 0 read as they do for
  // an integer U.
  constexpr WordBits(std::uint64_t low = 0) : w{} { w[0] = low; }

  friend constexpr WordBits operator&(WordBits a, const WordBits& b) {
    for (std::size_t i = 0; i < N; ++i) a.w[i] &= b.w[i];
    return a;
  }
  friend constexpr WordBits operator|(WordBits a, const WordBits& b) {
    for (std::size_t i = 0; i < N; ++i) a.w[i] |= b.w[i];
    return a;
  }
  friend constexpr WordBits operator^(WordBits a, const WordBits& b) {
    for (std::size_t i = 0; i < N; ++i) a.w[i] ^= b.w[i];
    return a;
  }
  friend constexpr WordBits operator~(WordBits a) {
    for (std::size_t i = 0; i < N; ++i) a.w[i] = ~a.w[i];
    return a;
  }
  WordBits& operator&=(const WordBits& b) { return *this = *this & b; }
  WordBits& operator|=(const WordBits& b) { return *this = *this | b; }
  // With borrow, as x & (x - 1) clears the lowest element.
  friend constexpr WordBits operator-(WordBits a, const WordBits& b) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < N; ++i) {
      const std::uint64_t d = a.w[i] - b.w[i];
      const std::uint64_t out = d - borrow;
      borrow = (a.w[i] < b.w[i]) | (d < borrow);
      a.w[i] = out;
    }
    return a;
  }
  // Word i of the result takes word i - q, and the top of word i - q - 1,
  // for the shift by 64 q + r.
  friend constexpr WordBits operator<<(const WordBits& a, std::int32_t n) {
    const auto q = static_cast<std::size_t>(n >> 6);
    const std::int32_t r = n & 63;
    WordBits out;
    for (std::size_t i = 0; i < N; ++i) {
      const std::uint64_t at = i >= q ? a.w[i - q] : 0;
      const std::uint64_t below = i >= q + 1 ? a.w[i - q - 1] : 0;
      out.w[i] = (at << r) | (r != 0 ? below >> (64 - r) : 0);
    }
    return out;
  }
  friend constexpr WordBits operator>>(const WordBits& a, std::int32_t n) {
    const auto q = static_cast<std::size_t>(n >> 6);
    const std::int32_t r = n & 63;
    WordBits out;
    for (std::size_t i = 0; i < N; ++i) {
      const std::uint64_t at = i + q < N ? a.w[i + q] : 0;
      const std::uint64_t above = i + q + 1 < N ? a.w[i + q + 1] : 0;
      out.w[i] = (at >> r) | (r != 0 ? above << (64 - r) : 0);
    }
    return out;
  }
  friend constexpr bool operator==(const WordBits& a, const WordBits& b) {
    std::uint64_t diff = 0;
    for (std::size_t i = 0; i < N; ++i) diff |= a.w[i] ^ b.w[i];
    return diff == 0;
  }
  friend constexpr bool operator!=(const WordBits& a, const WordBits& b) { return !(a == b); }
};

template <typename U>
struct IsWordBits : std::false_type {};
template <std::size_t N>
struct IsWordBits<WordBits<N>> : std::true_type {};

template <typename U>
inline U loadBits(const std::uint64_t* words) {
  U value;
  if constexpr (IsWordBits<U>::value)
    std::copy(words, words + sizeof(U) / 8, value.w);
  else
    std::memcpy(&value, words, sizeof value);
  return value;
}

template <typename U>
inline void storeBits(std::uint64_t* words, U value) {
  if constexpr (IsWordBits<U>::value)
    std::copy(value.w, value.w + sizeof(U) / 8, words);
  else
    std::memcpy(words, &value, sizeof value);
}

template <typename U>
inline std::int32_t lowestBit(U value) {
  if constexpr (IsWordBits<U>::value) {
    for (std::size_t i = 0; i + 1 < sizeof(U) / 8; ++i)
      if (value.w[i] != 0) return static_cast<std::int32_t>(64 * i) + __builtin_ctzll(value.w[i]);
    return static_cast<std::int32_t>(sizeof(U) * 8 - 64) +
           __builtin_ctzll(value.w[sizeof(U) / 8 - 1]);
  } else if constexpr (sizeof(U) == 8) {
    return __builtin_ctzll(value);
  } else {
    const auto low = static_cast<std::uint64_t>(value);
    return low != 0 ? __builtin_ctzll(low)
                    : 64 + __builtin_ctzll(static_cast<std::uint64_t>(value >> 64));
  }
}

template <typename U>
inline std::int32_t bitCount(U value) {
  if constexpr (IsWordBits<U>::value) {
    std::int32_t n = 0;
    for (std::uint64_t word : value.w) n += __builtin_popcountll(word);
    return n;
  } else if constexpr (sizeof(U) == 8)
    return __builtin_popcountll(value);
  else
    return __builtin_popcountll(static_cast<std::uint64_t>(value)) +
           __builtin_popcountll(static_cast<std::uint64_t>(value >> 64));
}

// Whether element i is in the set, as 0 or 1.
template <typename U>
inline std::uint32_t bitAt(const U& value, std::int32_t i) {
  if constexpr (IsWordBits<U>::value)
    return static_cast<std::uint32_t>((value.w[i >> 6] >> (i & 63)) & 1);
  else
    return static_cast<std::uint32_t>((value >> i) & 1);
}

}  // namespace vandric
