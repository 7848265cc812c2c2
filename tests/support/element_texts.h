#pragma once

// Element texts for assertions: a failing case shows the elements as the
// program writes them.

#include <string>
#include <vector>

#include "group/group.h"

namespace vandric::grouptest {

// Texts of a list of elements, joined by blanks.
inline std::string texts(const Group& g, const std::vector<Element>& elements) {
  std::string joined;
  for (Element e : elements) joined += (joined.empty() ? "" : " ") + g.text(e);
  return joined;
}

// Every element of the group in element order, through atRank.
inline std::vector<Element> inElementOrder(const Group& g) {
  std::vector<Element> elements;
  for (std::int32_t place = 0; place < g.elementCount(); ++place)
    elements.push_back(g.atRank(place));
  return elements;
}

inline std::string elementTexts(const Group& g) {
  return texts(g, inElementOrder(g));
}

// The available elements in element order.
inline std::string availableTexts(const Group& g) {
  std::vector<Element> available;
  for (Element e : inElementOrder(g))
    if (g.isAvailable(e)) available.push_back(e);
  return texts(g, available);
}

}  // namespace vandric::grouptest
