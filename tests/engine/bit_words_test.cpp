// Sets of three to eight words as WordBits, against the same sets held as
// one bit per element: every operator the count loop uses, with shifts that
// cross each word boundary and elements at the ends of the words.
#include "engine/bit_words.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>

namespace vandric {
namespace {

template <std::size_t N>
using Plain = std::bitset<64 * N>;

template <std::size_t N>
Plain<N> plainOf(const WordBits<N>& v) {
  Plain<N> out;
  for (std::size_t i = 0; i < 64 * N; ++i)
    if (bitAt(v, static_cast<std::int32_t>(i)) != 0) out.set(i);
  return out;
}

template <std::size_t N>
WordBits<N> randomSet(std::mt19937_64& random) {
  WordBits<N> v;
  // Sparse, dense and empty words, so that borrows and lowest bits fall in
  // every word.
  for (std::uint64_t& word : v.w) {
    const auto kind = random() % 4;
    word = kind == 0 ? 0 : kind == 1 ? std::uint64_t{1} << (random() % 64) : random();
  }
  return v;
}

template <std::size_t N>
void checkOperators() {
  std::mt19937_64 random(N);
  const std::int32_t shifts[] = {0, 1, 5, 63, 64, 65, 100, 127, 128, 129, 64 * N - 1};
  for (int i = 0; i < 400; ++i) {
    const WordBits<N> a = randomSet<N>(random);
    const WordBits<N> b = randomSet<N>(random);
    const Plain<N> pa = plainOf(a);
    const Plain<N> pb = plainOf(b);
    EXPECT_EQ(plainOf(a & b), pa & pb);
    EXPECT_EQ(plainOf(a | b), pa | pb);
    EXPECT_EQ(plainOf(a ^ b), pa ^ pb);
    EXPECT_EQ(plainOf(~a), ~pa);
    EXPECT_EQ(a == b, pa == pb);
    EXPECT_EQ(a != WordBits<N>{0}, pa.any());
    EXPECT_EQ(bitCount(a), static_cast<std::int32_t>(pa.count()));
    for (const std::int32_t n : shifts) {
      if (n >= static_cast<std::int32_t>(64 * N)) continue;
      EXPECT_EQ(plainOf(a << n), pa << static_cast<std::size_t>(n)) << "<< " << n;
      EXPECT_EQ(plainOf(a >> n), pa >> static_cast<std::size_t>(n)) << ">> " << n;
    }
    if (pa.none()) continue;
    // The lowest element, and x & (x - 1) taking it away.
    const std::int32_t low = lowestBit(a);
    ASSERT_TRUE(pa.test(static_cast<std::size_t>(low)));
    for (std::int32_t j = 0; j < low; ++j) EXPECT_FALSE(pa.test(static_cast<std::size_t>(j)));
    Plain<N> rest = pa;
    rest.reset(static_cast<std::size_t>(low));
    EXPECT_EQ(plainOf(a & (a - WordBits<N>{1})), rest);
  }
  // Loaded and stored as the words of a table.
  std::uint64_t words[N + 1];
  for (std::size_t w = 0; w <= N; ++w) words[w] = 0x0123456789abcdefULL * (w + 1);
  const WordBits<N> loaded = loadBits<WordBits<N>>(words);
  std::uint64_t back[N + 1] = {};
  storeBits(back, loaded);
  for (std::size_t w = 0; w < N; ++w) EXPECT_EQ(back[w], words[w]);
  EXPECT_EQ(back[N], 0u) << "a store wrote past its words";
}

TEST(WordBits, ThreeToEightWordsActAsOneBitPerElement) {
  checkOperators<3>();
  checkOperators<4>();
  checkOperators<5>();
  checkOperators<8>();
}

}  // namespace
}  // namespace vandric
