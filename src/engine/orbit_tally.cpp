#include "engine/orbit_tally.h"

#include <algorithm>
#include <limits>
#include <map>

#include "base/exception.h"
#include "engine/layer_parts.h"

namespace vandric {

namespace {

[[noreturn]] void inexact() {
  throw RunException("Internal error: a count by orbits is not a whole number.");
}

}  // namespace

void OrbitTally::add(SearchCounts counts) {
  const std::vector<std::int64_t>& lengths = counts.lengthCounts;
  const std::vector<std::uint64_t>& ignored = counts.ignoredLayers;
  const std::size_t stride = counts.layerStride;
  if (stride == 0) return;
  if (lengths_.size() < stride) lengths_.resize(stride, 0);
  // Layer L = k * split + j holds the atoms with k distinct elements of
  // their top orbit and, in the subtrees also counted by a stabiliser's
  // orbits, j distinct elements of their second top orbit P (0 elsewhere).
  // Every atom searched holds its orbit's r, so k is never 0. Within an
  // orbit's subtree each count is |O| |P| M for some M that |P| M / j
  // divides exactly, and the sum over P and j of |O| |P| M / j is |O| N_k,
  // which k divides: so first by j, then, with every subtree's counts of
  // one k summed, by k.
  const std::size_t split = split_;
  auto byK = [&](auto& rows, std::size_t layer, auto count, std::size_t at) {
    const auto [k, j] = layerParts(layer, split);
    if (k == 0) inexact();
    const auto pairs = static_cast<unsigned __int128>(count);
    if (pairs % j != 0) inexact();
    if (rows.size() <= k) rows.resize(k + 1);
    if (rows[k].size() <= at) rows[k].resize(at + 1, 0);
    rows[k][at] += pairs / j;
  };
  // Rows of lengths by layer, `count` entries from `rows`, divided into
  // atoms by length. The index is kept by every automorphism (a unit times
  // a generator is a generator), so the atoms of each index are divided
  // the same way as all of them.
  auto divided = [&](const std::int64_t* rows, std::size_t count,
                     std::vector<unsigned __int128>& into) {
    std::vector<std::vector<unsigned __int128>> lengthsByK;
    for (std::size_t i = 0; i < count; ++i)
      if (rows[i] != 0) byK(lengthsByK, i / stride, rows[i], i % stride);
    if (into.size() < stride) into.resize(stride, 0);
    for (std::size_t k = 1; k < lengthsByK.size(); ++k)
      for (std::size_t length = 0; length < lengthsByK[k].size(); ++length) {
        if (lengthsByK[k][length] % k != 0) inexact();
        into[length] += lengthsByK[k][length] / k;
      }
  };
  divided(lengths.data(), lengths.size(), lengths_);
  const std::size_t block = counts.indexStride;
  for (std::size_t i = 0; block != 0 && i * block < counts.indexCounts.size(); ++i) {
    if (indices_.size() <= i) indices_.resize(i + 1);
    divided(counts.indexCounts.data() + i * block,
            std::min(block, counts.indexCounts.size() - i * block), indices_[i]);
  }
  std::vector<std::vector<unsigned __int128>> ignoredByK;
  for (std::size_t layer = 0; layer < ignored.size(); ++layer)
    if (ignored[layer] != 0) byK(ignoredByK, layer, ignored[layer], 0);
  for (std::size_t k = 1; k < ignoredByK.size(); ++k)
    if (!ignoredByK[k].empty()) {
      if (ignoredByK[k][0] % k != 0) inexact();
      ignored_ += ignoredByK[k][0] / k;
    }
  // Cross numbers are never counted by a stabiliser's orbits.
  if (split != 1 && !counts.crossCounts.empty()) inexact();
  // Cross numbers by layer, each the same division. The largest k(A) -
  // 1/ord(g) is a maximum over the atoms found, the same over every atom of
  // an orbit.
  const std::size_t rows = counts.crossRows;
  for (std::size_t i = 0; i < counts.crossCounts.size(); ++i) {
    if (counts.crossCounts[i] == 0) continue;
    const std::size_t k = i % rows;
    if (k == 0) inexact();
    const auto pairs = static_cast<unsigned __int128>(counts.crossCounts[i]);
    if (pairs % k != 0) inexact();
    if (cross_.size() <= i / rows) cross_.resize(i / rows + 1, 0);
    cross_[i / rows] += pairs / k;
  }
  littleCross_ = std::max(littleCross_, counts.littleCross);
  if (!counts.orders && !counts.multiplicities) return;
  // Each key ends in its layer L = k * split + j, its count the sum over
  // every thread and subtree. As for the lengths, the count is divided by j
  // (each class is a set that the stabilisers keep), the layer replaced by
  // k, the keys of one class and k summed, and then divided by k. Keys of
  // one class with several layers are neighbours where order classes are
  // on (keys of one order class have multiplicities of one sum, so that
  // none is a proper prefix of another); otherwise they are sorted before
  // the division by k, and the merge sorts the classes. The keys are
  // rewritten in place: the tally may hold a million of them.
  if (split != 1) {
    counts.classes.cutKeys([split](std::span<std::int32_t> layered, std::int64_t& count) {
      if (layered.empty()) inexact();
      const LayerParts parts = layerParts(static_cast<std::size_t>(layered.back()), split);
      const auto j = static_cast<std::int64_t>(parts.divisor);
      if (count % j != 0) inexact();
      count /= j;
      layered.back() = static_cast<std::int32_t>(parts.k);
      return layered.size();
    });
    if (!counts.orders) counts.classes.sortAndSum();
  }
  counts.classes.cutKeys([](std::span<std::int32_t> layered, std::int64_t& count) {
    if (layered.empty()) inexact();
    const auto k = static_cast<std::int64_t>(layered.back());
    if (k <= 0 || count % k != 0) inexact();
    count /= k;
    return layered.size() - 1;
  });
  classes_.add(counts.orders, counts.multiplicities, std::move(counts.classes));
}

std::uint64_t OrbitTally::partialAtoms(const SearchCounts& counts, std::size_t split) {
  unsigned __int128 atoms = 0;
  const std::size_t stride = counts.layerStride;
  if (stride == 0) return 0;
  for (std::size_t i = stride; i < counts.lengthCounts.size(); ++i) {
    const auto [k, j] = layerParts(i / stride, split);
    if (counts.lengthCounts[i] > 0 && k > 0)
      atoms += static_cast<std::uint64_t>(counts.lengthCounts[i]) / (k * j);
  }
  return static_cast<std::uint64_t>(std::min<unsigned __int128>(atoms, ~std::uint64_t{0}));
}

void OrbitTally::finish(std::int32_t lowerBound, const std::vector<std::int32_t>& divisors,
                        Statistics& statistics) {
  classes_.finish(divisors, statistics);
  constexpr auto most = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  unsigned __int128 found = 0;
  for (std::size_t length = 0; length < lengths_.size(); ++length) {
    if (lengths_[length] == 0) continue;
    if (lengths_[length] > most) throw RunException("Too many atoms to count in 64 bits.");
    statistics.lengthCounts[static_cast<std::int32_t>(length)] +=
        static_cast<std::int64_t>(lengths_[length]);
    found += lengths_[length];
  }
  if (found > most) throw RunException("Too many atoms to count in 64 bits.");
  for (std::size_t c = 0; c < cross_.size(); ++c)
    if (cross_[c] != 0)
      statistics.crossCounts[static_cast<std::int64_t>(c)] += static_cast<std::int64_t>(cross_[c]);
  statistics.littleCross = std::max(statistics.littleCross, littleCross_);
  for (std::size_t i = 0; i < indices_.size(); ++i)
    for (std::size_t length = 0; length < indices_[i].size(); ++length)
      if (indices_[i][length] != 0) {
        if (indices_[i][length] > most) throw RunException("Too many atoms to count in 64 bits.");
        statistics.indexCounts[static_cast<std::int32_t>(i)][static_cast<std::int32_t>(length)] +=
            static_cast<std::int64_t>(indices_[i][length]);
      }
  statistics.sequencesFound += static_cast<std::int64_t>(found);
  const unsigned __int128 ignored = ignored_ + (1 < lowerBound ? 1 : 0);
  if (ignored > std::numeric_limits<std::uint64_t>::max() - statistics.sequencesIgnored)
    throw RunException("Too many sequences ignored to count in 64 bits.");
  statistics.sequencesIgnored += static_cast<std::uint64_t>(ignored);
}

}  // namespace vandric
