/*
 * Enumerates the residues of one modulus and does arithmetic on handles, which are pointers into
 * store_. Operations read the residues, compute the result's residue and look up its handle in
 * byIndex_, so initialise must run before them.
 */
#include "group/cyclic_group.h"

#include <numeric>
#include <sstream>

namespace vandric {

void CyclicGroup::initialise(const std::vector<std::int32_t>& forbiddenOrders) {
  store_.clear();
  // Reserving the full size keeps the elements from moving, as byIndex_ holds their addresses.
  store_.reserve(static_cast<std::size_t>(modulus));
  byIndex_.resize(static_cast<std::size_t>(modulus));
  orders_.resize(static_cast<std::size_t>(modulus));
  for (std::int32_t i = 0; i < modulus; ++i) {
    CyclicElement& e = store_.emplace_back(i, modulus);
    e.index = i;
    byIndex_[i] = &e;
    // The least k with k*i = 0 mod n; gcd(0, n) = n gives order 1 for zero.
    orders_[i] = modulus / std::gcd(i, modulus);
  }
  exponent = modulus;
  completeStore(forbiddenOrders);
}

std::string CyclicGroup::name() const {
  std::ostringstream out;
  out << modulus;
  return out.str();
}

void CyclicGroup::appendInvariants(std::vector<std::int32_t>& invariants) const {
  invariants.push_back(modulus);
}

ElementHandle CyclicGroup::negate(ElementHandle a) const {
  const std::int32_t v = static_cast<const CyclicElement*>(a)->value;
  // Zero is its own negative; modulus - 0 would index one past the end.
  return byIndex_[v == 0 ? 0 : modulus - v];
}

ElementHandle CyclicGroup::add(ElementHandle a, ElementHandle b) const {
  // Both residues are below modulus <= 2^24, so the sum fits.
  std::int32_t s =
      static_cast<const CyclicElement*>(a)->value + static_cast<const CyclicElement*>(b)->value;
  // One subtraction is enough, since the sum is below twice the modulus: for 6, 4 + 5 = 9 becomes
  // 3.
  if (s >= modulus) s -= modulus;
  return byIndex_[s];
}

ElementHandle CyclicGroup::zero() const {
  return byIndex_[0];
}

std::int32_t CyclicGroup::indexOf(const Element& probe) const {
  return static_cast<const CyclicElement&>(probe).value;
}

}  // namespace vandric
