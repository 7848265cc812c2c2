/*
 * Declares a group that knows its modulus from construction but has no elements until initialise
 * has filled the store.
 */
#pragma once

#include "group/group.h"

namespace vandric {

// Z_n: residues 0..n-1, stored at their own value as index.
class CyclicGroup final : public EnumeratedGroup {
 public:
  explicit CyclicGroup(std::int32_t m) : modulus(m) {}
  void initialise(const std::vector<std::int32_t>& forbiddenOrders) override;
  std::string name() const override;
  void appendInvariants(std::vector<std::int32_t>& invariants) const override;
  ElementHandle negate(ElementHandle a) const override;
  ElementHandle add(ElementHandle a, ElementHandle b) const override;
  ElementHandle zero() const override;
  std::int32_t lengthBound() const override { return modulus - 1; }

  // Constant because the table sizes and the wrap-around in add and negate depend on it.
  const std::int32_t modulus;

 protected:
  std::int32_t indexOf(const Element& probe) const override;

 private:
  // Owns the elements that the handles point at, so it must not reallocate while handles are in
  // use.
  std::vector<CyclicElement> store_;
};

}  // namespace vandric
