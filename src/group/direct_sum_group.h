#pragma once

#include <memory>

#include "group/cyclic_group.h"

namespace vandric {

// Z_m1+...+Z_mk: tuples of component residues, stored at their mixed-radix
// index with the last factor varying fastest, which is also the value order.
class DirectSumGroup final : public EnumeratedGroup {
 public:
  void initialise(const std::vector<std::int32_t>& forbiddenOrders) override;
  std::string name() const override;
  void appendInvariants(std::vector<std::int32_t>& invariants) const override;
  ElementHandle negate(ElementHandle a) const override;
  ElementHandle add(ElementHandle a, ElementHandle b) const override;
  ElementHandle zero() const override;
  std::int32_t lengthBound() const override;

  std::vector<std::unique_ptr<CyclicGroup>> components;

 protected:
  std::int32_t indexOf(const Element& probe) const override;

 private:
  std::vector<DirectSumElement> store_;
};

}  // namespace vandric
