#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "group/element.h"
#include "group/group.h"

namespace vandric {

// Which elements of the group a run takes, and in which order: the forbidden
// orders, forbidden elements and leading elements the options asked for, and
// the flags per element that follow from them. The group itself stays as its
// moduli build it; everything a run's options change about its elements is
// here, so that what was asked can be read back as it was given (the
// checkpoint's identity, the JSON report) rather than worked out from the
// flags.
//
// The flags are kept in step with the choices as they come, so that every
// reader sees them whole without a step that finishes them: one byte per
// element, and one pass over the group for a forbidden order.
//
// The element order, in which the search takes its candidates, puts the
// leading elements first, each block in value order; `rank` is an element's
// place in it.
class ElementChoice {
 public:
  // The choice for a new group: every non-zero element whose order is not
  // forbidden is available, none leads. The forbidden orders stay; the
  // forbidden and leading elements of an earlier group go with it.
  void startGroup(const Group& group);
  // Withholds every element of that order from the group, where there is one
  // yet; without one, the order is only recorded, for startGroup.
  void forbidOrder(std::int32_t order, const Group* group);
  void forbidElement(Element e);
  void lead(Element e);

  // As given, in order, repeats kept.
  const std::vector<std::int32_t>& forbiddenOrders() const { return forbiddenOrders_; }
  // Each once, in value order.
  const std::set<Element>& forbiddenElements() const { return forbiddenElements_; }
  const std::vector<Element>& leadingElements() const { return leading_; }

  bool isAvailable(Element e) const { return (flags_[e] & availableFlag) != 0; }
  std::int32_t availableCount() const { return availableCount_; }
  bool isLeading(Element e) const { return (flags_[e] & leadingFlag) != 0; }

  // Whether a comes before b in the element order.
  bool less(Element a, Element b) const {
    if (isLeading(a) != isLeading(b)) return isLeading(a);
    return a < b;
  }
  std::int32_t rank(Element e) const;
  // The element at a place of the element order.
  Element atRank(std::int32_t place) const;

 private:
  static constexpr std::uint8_t availableFlag = 1;
  static constexpr std::uint8_t leadingFlag = 2;

  void withhold(Element e);

  std::vector<std::int32_t> forbiddenOrders_;
  std::set<Element> forbiddenElements_;
  std::vector<Element> leading_;
  std::vector<std::uint8_t> flags_;
  std::int32_t availableCount_ = 0;
};

}  // namespace vandric
