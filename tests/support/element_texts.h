#pragma once

// Element texts for assertions: a failing case shows the elements as the
// program writes them.

#include <sstream>
#include <string>

#include "group/group.h"

namespace vandric::grouptest {

inline std::string text(ElementHandle h) {
  std::ostringstream out;
  h->write(out);
  return out.str();
}

// Texts of a range of handles, joined by blanks.
template <typename Range>
std::string texts(const Range& range) {
  std::string joined;
  for (ElementHandle h : range) joined += (joined.empty() ? "" : " ") + text(h);
  return joined;
}

// Texts of every element of the group in element order.
inline std::string elementTexts(const Group& g) {
  std::string joined;
  for (auto it = g.begin(); it != g.end(); ++it) joined += (joined.empty() ? "" : " ") + text(*it);
  return joined;
}

}  // namespace vandric::grouptest
