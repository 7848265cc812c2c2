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

// Every element of the group in value order.
inline std::string valueOrderTexts(const Group& g) {
  std::vector<Element> elements;
  for (Element e = 0; e < g.elementCount(); ++e) elements.push_back(e);
  return texts(g, elements);
}

}  // namespace vandric::grouptest
