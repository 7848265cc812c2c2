#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

namespace vandric {

// A group element. Every element of a group exists once, in the group's store;
// the rest of the program holds ElementHandles to it. Arithmetic lives on the
// group, not here.
class Element {
 public:
  virtual ~Element() = default;
  virtual std::ostream& write(std::ostream& out) const = 0;
  // The element ordering: leading elements first, then value order.
  virtual bool less(const Element& other) const = 0;
  // Value equality; the leading mark is not consulted.
  virtual bool equals(const Element& other) const = 0;

  bool leading = false;
  // Place of a stored element in its group's value order (mixed radix, last
  // factor fastest): the dense index used by tables and bitsets. -1 for probes.
  std::int32_t index = -1;
};

// Non-owning reference to an element held in a group's store. Equal handles
// mean equal elements.
using ElementHandle = const Element*;

struct ElementLess {
  bool operator()(ElementHandle a, ElementHandle b) const { return a->less(*b); }
};

using ElementSet = std::set<ElementHandle, ElementLess>;

class CyclicElement final : public Element {
 public:
  CyclicElement(std::int32_t residue, std::int32_t m) : value(residue), modulus(m) {}
  std::ostream& write(std::ostream& out) const override;
  bool less(const Element& other) const override;
  bool equals(const Element& other) const override;
  // (value + other.value) mod modulus, not interned.
  CyclicElement plus(const CyclicElement& other) const;

  std::int32_t value;
  std::int32_t modulus;
};

class DirectSumElement final : public Element {
 public:
  explicit DirectSumElement(std::size_t componentCount) : components(componentCount, nullptr) {}
  // Copies the leading mark and the component handles, not the components.
  DirectSumElement(const DirectSumElement& other) = default;
  std::ostream& write(std::ostream& out) const override;
  bool less(const Element& other) const override;
  bool equals(const Element& other) const override;

  void setComponent(std::size_t i, ElementHandle h) { components[i] = h; }
  std::size_t componentCount() const { return components.size(); }

  std::vector<ElementHandle> components;
};

}  // namespace vandric

#include <memory>

namespace vandric {

// A probe value built from one integer per invariant factor, each reduced to
// its least non-negative residue. It owns the residues a direct-sum probe
// points at, so it must outlive every use of `element()`.
class ElementProbe {
 public:
  const Element& element() const { return *element_; }

 private:
  friend ElementProbe elementFromIntegers(const std::vector<std::int32_t>& invariants,
                                          const std::vector<std::int32_t>& integers);
  std::vector<CyclicElement> parts_;
  std::unique_ptr<Element> element_;
};

// The caller checks that both lists have the same length.
ElementProbe elementFromIntegers(const std::vector<std::int32_t>& invariants,
                                 const std::vector<std::int32_t>& integers);

}  // namespace vandric
