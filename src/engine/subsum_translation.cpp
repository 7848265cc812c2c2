#include "engine/subsum_translation.h"

#include <cstring>

namespace vandric {

namespace {

// out = in << r over `words` words; bits shifted past the end are dropped.
void shiftLeft(const std::uint64_t* in, std::int32_t r, std::int32_t words, std::uint64_t* out) {
  const std::int32_t q = r >> 6;
  const std::int32_t b = r & 63;
  for (std::int32_t w = words - 1; w >= 0; --w) {
    const std::int32_t s = w - q;
    std::uint64_t v = 0;
    if (s >= 0) {
      v = in[s] << b;
      if (b != 0 && s >= 1) v |= in[s - 1] >> (64 - b);
    }
    out[w] = v;
  }
}

// out |= in >> r over `words` words.
void orShiftRight(const std::uint64_t* in, std::int32_t r, std::int32_t words, std::uint64_t* out) {
  const std::int32_t q = r >> 6;
  const std::int32_t b = r & 63;
  for (std::int32_t w = 0; w + q < words; ++w) {
    std::uint64_t v = in[w + q] >> b;
    if (b != 0 && w + q + 1 < words) v |= in[w + q + 1] << (64 - b);
    out[w] |= v;
  }
}

}  // namespace

SubsumTranslation::SubsumTranslation(const SearchTables& tables)
    : tables_(tables), size_(tables.size), words_(tables.words) {
  const std::int32_t tail = size_ & 63;
  full_ = tail == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << tail) - 1;
  const std::int32_t k = static_cast<std::int32_t>(tables.moduli.size());
  maskOffset_.assign(k, 0);
  std::size_t count = 0;
  for (std::int32_t j = 1; j < k; ++j) {
    maskOffset_[j] = static_cast<std::int32_t>(count);
    count += tables.moduli[j];
  }
  // The steps of the one width the group's sets have.
  auto buildIfWidth = [&](auto& steps) {
    using U = decltype(steps[0].stay);
    if (sizeof(U) / 8 == static_cast<std::size_t>(words_)) buildSteps(steps);
  };
  buildIfWidth(wordSteps_);
  buildIfWidth(wideSteps_);
  std::apply([&](auto&... lists) { (buildIfWidth(lists), ...); }, manySteps_);
  if (words_ <= 2) return;
  if (count * static_cast<std::size_t>(words_) <= (std::size_t{8} << 20)) {
    tableMasks_ = true;
    masks_.assign(count * words_, 0);
    for (std::int32_t j = 1; j < k; ++j)
      for (std::int32_t a = 1; a < tables.moduli[j]; ++a)
        buildMask(j, a, &masks_[(maskOffset_[j] + a) * static_cast<std::size_t>(words_)]);
  }
}

template <typename U>
void SubsumTranslation::buildSteps(std::vector<Step<U>>& steps) {
  const std::int32_t k = static_cast<std::int32_t>(tables_.moduli.size());
  const auto words = static_cast<std::size_t>(words_);
  stepStart_.assign(static_cast<std::size_t>(size_) + 1, 0);
  std::vector<std::uint64_t> stay(words);
  std::vector<std::uint64_t> wrap(words);
  std::vector<std::uint64_t> all(words, ~std::uint64_t{0});
  all[words - 1] = full_;
  for (std::int32_t y = 0; y < size_; ++y) {
    stepStart_[y] = static_cast<std::uint32_t>(steps.size());
    const std::int32_t* d = &tables_.digits[static_cast<std::size_t>(y) * k];
    for (std::int32_t j = k - 1; j >= 0; --j) {
      const std::int32_t a = d[j];
      if (a == 0) continue;
      const std::int32_t r = a * tables_.strides[j];
      const std::int32_t block = tables_.moduli[j] * tables_.strides[j];
      buildMask(j, a, stay.data());
      for (std::size_t w = 0; w < words; ++w) wrap[w] = ~stay[w] & all[w];
      steps.push_back({loadBits<U>(stay.data()), loadBits<U>(wrap.data()), r, block - r});
    }
  }
  stepStart_[size_] = static_cast<std::uint32_t>(steps.size());
}

// The positions of factor j's blocks that stay inside their block when the
// block is rotated by a * stride: in-block offset below (m_j - a) * stride.
void SubsumTranslation::buildMask(std::int32_t j, std::int32_t a, std::uint64_t* mask) const {
  const std::int32_t stride = tables_.strides[j];
  const std::int32_t block = tables_.moduli[j] * stride;
  const std::int32_t keep = (tables_.moduli[j] - a) * stride;
  std::memset(mask, 0, sizeof(std::uint64_t) * words_);
  for (std::int32_t p = 0; p < size_; ++p)
    if (p % block < keep) mask[p >> 6] |= std::uint64_t{1} << (p & 63);
}

const std::uint64_t* SubsumTranslation::maskFor(std::int32_t j, std::int32_t a,
                                                std::uint64_t* scratch) const {
  if (tableMasks_) return &masks_[(maskOffset_[j] + a) * static_cast<std::size_t>(words_)];
  buildMask(j, a, scratch);
  return scratch;
}

void SubsumTranslation::translate(const std::uint64_t* x, std::int32_t y, std::uint64_t* out,
                                  std::uint64_t* scratch) const {
  if (words_ == 1) {
    out[0] = translateWord(x[0], y);
    return;
  }
  if (words_ == 2) {
    const auto v =
        translateBits<unsigned __int128>((static_cast<unsigned __int128>(x[1]) << 64) | x[0], y);
    out[0] = static_cast<std::uint64_t>(v);
    out[1] = static_cast<std::uint64_t>(v >> 64);
    return;
  }
  const std::int32_t k = static_cast<std::int32_t>(tables_.moduli.size());
  const std::int32_t* d = &tables_.digits[static_cast<std::size_t>(y) * k];
  std::uint64_t* masked = scratch;
  std::uint64_t* maskScratch = scratch + words_;
  std::memcpy(out, x, sizeof(std::uint64_t) * words_);
  for (std::int32_t j = k - 1; j >= 1; --j) {
    const std::int32_t a = d[j];
    if (a == 0) continue;
    const std::int32_t r = a * tables_.strides[j];
    const std::int32_t block = tables_.moduli[j] * tables_.strides[j];
    const std::uint64_t* low = maskFor(j, a, maskScratch);
    for (std::int32_t w = 0; w < words_; ++w) masked[w] = out[w] & low[w];
    for (std::int32_t w = 0; w < words_; ++w) out[w] &= ~low[w];
    // out now holds the bits that wrap; masked the ones that move up.
    std::uint64_t* moved = maskScratch;  // mask is no longer needed
    shiftLeft(masked, r, words_, moved);
    orShiftRight(out, block - r, words_, moved);
    std::memcpy(out, moved, sizeof(std::uint64_t) * words_);
  }
  const std::int32_t r = d[0] * tables_.strides[0];
  if (r != 0) {
    shiftLeft(out, r, words_, masked);
    masked[words_ - 1] &= full_;
    orShiftRight(out, size_ - r, words_, masked);
    std::memcpy(out, masked, sizeof(std::uint64_t) * words_);
  }
}

}  // namespace vandric
