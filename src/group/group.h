#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "group/element.h"
#include "group/sequence.h"

namespace vandric {

// The group interface through which the model does its arithmetic. Results are
// always handles of stored elements.
class Group {
 public:
  using Position = std::vector<ElementHandle>::const_iterator;

  virtual ~Group() = default;
  // Stores every element; those whose order is listed are not available.
  virtual void initialise(const std::vector<std::int32_t>& forbiddenOrders) = 0;
  virtual std::string name() const = 0;
  virtual void appendInvariants(std::vector<std::int32_t>& invariants) const = 0;
  virtual Position begin() = 0;
  virtual Position begin() const = 0;
  virtual Position end() = 0;
  virtual Position end() const = 0;
  virtual std::int32_t order(ElementHandle h) const = 0;
  virtual std::size_t elementCount() const = 0;
  virtual ElementHandle negate(ElementHandle a) const = 0;
  virtual ElementHandle add(ElementHandle a, ElementHandle b) const = 0;
  virtual ElementHandle subtract(ElementHandle a, ElementHandle b) const;
  virtual ElementHandle zero() const = 0;
  virtual std::int32_t lengthBound() const = 0;

  std::vector<std::int32_t> divisors;
  std::int32_t exponent = 0;
};

// The element store shared by both kinds of group: every element is held once,
// at its dense index; `elementOrder` lists them in element order (leading
// elements first), which is what begin/end walk.
class EnumeratedGroup : public Group {
 public:
  Position begin() override { return elementOrder_.cbegin(); }
  Position begin() const override { return elementOrder_.cbegin(); }
  Position end() override { return elementOrder_.cend(); }
  Position end() const override { return elementOrder_.cend(); }
  std::int32_t order(ElementHandle h) const override { return orders_[h->index]; }
  std::size_t elementCount() const override { return elementOrder_.size(); }

  // The stored element equal to the probe, leading or not. O(1): the residues
  // of the probe give its dense index.
  ElementHandle lookup(const Element& probe) const;
  void removeAvailable(ElementHandle h);
  void markLeading(ElementHandle h);
  const ElementSet& available() const { return available_; }

  // Dense access for the search engine, which compiles the model into tables.
  ElementHandle elementAt(std::int32_t index) const { return byIndex_[index]; }

 protected:
  // Dense index of a probe's value.
  virtual std::int32_t indexOf(const Element& probe) const = 0;
  // Called by initialise once every element is stored at its index in
  // `byIndex_` and `orders_` is filled: forms elementOrder_, divisors and
  // available.
  void completeStore(const std::vector<std::int32_t>& forbiddenOrders);

  std::vector<ElementHandle> byIndex_;
  std::vector<std::int32_t> orders_;

 private:
  std::vector<ElementHandle> elementOrder_;
  ElementSet available_;
};

}  // namespace vandric
