#include "search/orbit_counts.h"

#include <algorithm>
#include <limits>
#include <map>

#include "base/exception.h"
#include "config/settings.h"

namespace vandric {

std::size_t orbitLayers(std::int64_t orbitSize, std::int32_t deepest) {
  return static_cast<std::size_t>(std::min<std::int64_t>(orbitSize, deepest)) + 1;
}

bool mayCountByOrbits(const Group& group, const Settings& settings, bool writesLines) {
  return !writesLines && settings.requiredElements.empty() && settings.orderBounds.empty() &&
         group.leadingElements().empty();
}

bool countsByOrbits(const Group& group, const Settings& settings, bool writesLines,
                    const ElementOrbits& orbits, std::int32_t deepest, bool followsClasses) {
  if (!mayCountByOrbits(group, settings, writesLines)) return false;
  // The class states keep a few bits for the layer.
  if (followsClasses)
    for (std::int64_t size : orbits.size)
      if (orbitLayers(size, deepest) > ClassStates::mostLayers) return false;
  // A forbidden element leaves its orbit partly available, a forbidden
  // order whole orbits.
  for (Element x = 1; x < group.elementCount(); ++x)
    if (group.isAvailable(x) != group.isAvailable(orbits.smallest[orbits.orbitOf[x]])) return false;
  return true;
}

namespace {

[[noreturn]] void inexact() {
  throw RunException("Internal error: a count by orbits is not a whole number.");
}

}  // namespace

void OrbitTally::add(const SearchCounts& counts) {
  const std::vector<std::int64_t>& lengths = counts.lengthCounts;
  const std::vector<std::uint64_t>& ignored = counts.ignoredLayers;
  const std::size_t stride = counts.layerStride;
  if (stride == 0) return;
  if (lengths_.size() < stride) lengths_.resize(stride, 0);
  // Row k holds the atoms with k distinct elements of their top orbit; every
  // atom searched holds its orbit's r, so row 0 stays empty.
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const std::size_t k = i / stride;
    if (lengths[i] == 0) continue;
    if (k == 0) inexact();
    const auto pairs = static_cast<unsigned __int128>(lengths[i]);
    if (pairs % k != 0) inexact();
    lengths_[i % stride] += pairs / k;
  }
  for (std::size_t k = 0; k < ignored.size(); ++k) {
    if (ignored[k] == 0) continue;
    if (k == 0) inexact();
    const auto pairs = static_cast<unsigned __int128>(ignored[k]);
    if (pairs % k != 0) inexact();
    ignored_ += pairs / k;
  }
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
  // Each key ends in its layer k; its count is the sum over every thread
  // and orbit, so it divides exactly. Without their layers, the keys of one
  // class in several layers are summed. With order classes on they stay in
  // key order, next to each other, as keys of one order class have
  // multiplicities of one sum, so that none is a proper prefix of another;
  // otherwise the merge sorts them.
  ClassTally divided;
  divided.reserve(counts.classes.size(), counts.classes.valueCount());
  for (const auto& [layered, count] : counts.classes) {
    if (layered.empty()) inexact();
    const auto k = static_cast<std::int64_t>(layered.back());
    if (k <= 0 || count % k != 0) inexact();
    divided.add(layered.first(layered.size() - 1), count / k);
  }
  classes_.add(counts.orders, counts.multiplicities, std::move(divided));
}

std::uint64_t OrbitTally::partialAtoms(const SearchCounts& counts) {
  unsigned __int128 atoms = 0;
  const std::size_t stride = counts.layerStride;
  if (stride == 0) return 0;
  for (std::size_t i = stride; i < counts.lengthCounts.size(); ++i)
    if (counts.lengthCounts[i] > 0)
      atoms += static_cast<std::uint64_t>(counts.lengthCounts[i]) / (i / stride);
  return static_cast<std::uint64_t>(std::min<unsigned __int128>(atoms, ~std::uint64_t{0}));
}

void OrbitTally::finish(std::int32_t lowerBound, const std::vector<std::int32_t>& divisors,
                        Statistics& statistics) const {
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
  statistics.sequencesFound += static_cast<std::int64_t>(found);
  statistics.sequencesIgnored += static_cast<double>(ignored_ + (1 < lowerBound ? 1 : 0));
}

}  // namespace vandric
