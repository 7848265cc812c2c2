#include "plan/orbit_plan.h"

#include <algorithm>
#include <limits>
#include <map>

#include "base/exception.h"
#include "config/settings.h"
#include "engine/search_path.h"
#include "plan/search_memory.h"

namespace vandric {

std::size_t orbitLayers(std::int64_t orbitSize, std::int32_t deepest) {
  return static_cast<std::size_t>(std::min<std::int64_t>(orbitSize, deepest)) + 1;
}

bool mayCountByOrbits(const Group&, const Settings& settings, bool writesLines) {
  return !writesLines && settings.requiredElements.empty() && settings.orderBounds.empty() &&
         settings.elements().leadingElements().empty();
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
    if (settings.elements().isAvailable(x) !=
        settings.elements().isAvailable(orbits.smallest[orbits.orbitOf[x]]))
      return false;
  return true;
}

bool searchesSplitOrbits(const Group& group, const Settings& settings, bool writesLines,
                         const ElementOrbits& orbits, std::int32_t deepest,
                         const std::vector<StabiliserSplit>& splits) {
  return splitCount(splits) > 0 &&
         countsByOrbits(group, settings, writesLines, orbits, deepest, true);
}

std::vector<StabiliserSplit> stabiliserSplits(const Group& group, const Settings& settings,
                                              const ElementOrbits& orbits) {
  std::vector<StabiliserSplit> splits(orbits.smallest.size());
  if (group.elementCount() > 64 * mostCountWords) return splits;
  const std::vector<std::vector<Element>> generators = automorphismGenerators(group);
  for (std::size_t o = 0; o < orbits.smallest.size(); ++o) {
    const Element r = orbits.smallest[o];
    if (!settings.elements().isAvailable(r)) continue;
    const std::vector<Element> smallest = stabiliserOrbits(group, r, generators);
    // H's orbits on the available elements of O and the later orbits, but r.
    std::map<Element, std::vector<Element>> byOrbit;
    for (Element x = 1; x < group.elementCount(); ++x)
      if (x != r && settings.elements().isAvailable(x) &&
          orbits.orbitOf[x] >= static_cast<std::int32_t>(o))
        byOrbit[smallest[x]].push_back(x);
    if (byOrbit.empty() || byOrbit.rbegin()->second.size() < 2) continue;
    StabiliserSplit split;
    bool fits = true;
    for (auto it = byOrbit.begin(); it != byOrbit.end(); ++it) {
      if (std::next(it) == byOrbit.end()) {
        split.last = it->second;
      } else if (it->second.size() == 1) {
        split.singles.push_back(it->second[0]);
      } else {
        fits = false;
        break;
      }
    }
    if (fits) splits[o] = std::move(split);
  }
  // The class keys hold the layer in a few bits; where the layers of the
  // split do not fit, the orbits stay whole. Split orbits count cross
  // numbers from the order classes too.
  if (settings.orderClassStatistics || settings.multiplicityClassStatistics ||
      settings.crossNumbers) {
    const std::int32_t deepest = searchFootprint(group, settings, false).deepest;
    if (splitLayers(splits, orbits, deepest) > ClassStates::mostLayers)
      return std::vector<StabiliserSplit>(orbits.smallest.size());
  }
  return splits;
}

std::size_t splitCount(const std::vector<StabiliserSplit>& splits) {
  return static_cast<std::size_t>(std::count_if(
      splits.begin(), splits.end(), [](const StabiliserSplit& s) { return !s.last.empty(); }));
}

std::size_t layerSplit(const std::vector<StabiliserSplit>& splits, std::int32_t deepest) {
  std::size_t split = 1;
  for (const StabiliserSplit& s : splits)
    if (!s.last.empty())
      split = std::max(split, orbitLayers(static_cast<std::int64_t>(s.last.size()), deepest));
  return split;
}

std::size_t splitLayers(const std::vector<StabiliserSplit>& splits, const ElementOrbits& orbits,
                        std::int32_t deepest) {
  const std::size_t split = layerSplit(splits, deepest);
  std::size_t layers = 1;
  for (std::int64_t size : orbits.size)
    layers = std::max(layers, orbitLayers(size, deepest) * split);
  // The count loop adds to the rows up to two units above a node's layer.
  if (split > 1) layers += 2 * (split + 1);
  return layers;
}

}  // namespace vandric
