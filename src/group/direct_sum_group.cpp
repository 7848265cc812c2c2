/*
 * Builds all tuples over the cyclic components and does arithmetic on them by index. The
 * components must be in place before initialise, which fills them first and then the tuples. Later
 * operations work out the residues of the result, fold them into a mixed-radix index and return
 * the stored tuple found there, so no new element is created.
 */
#include "group/direct_sum_group.h"

#include <algorithm>
#include <numeric>
#include <string>

namespace vandric {

namespace {

std::int32_t residueOf(ElementHandle h) {
  // The cast is unchecked, so the handle must be a component's residue, not a tuple.
  return static_cast<const CyclicElement*>(h)->value;
}

}  // namespace

void DirectSumGroup::initialise(const std::vector<std::int32_t>& forbiddenOrders) {
  const std::size_t k = components.size();
  std::size_t count = 1;
  for (auto& c : components) {
    // Components come first, because the tuples below take their parts and orders from them.
    c->initialise(forbiddenOrders);
    count *= static_cast<std::size_t>(c->modulus);
  }

  // Tuples point at the component groups' stored residues; the store is
  // reserved exactly so that no tuple moves once byIndex_ points at it.
  store_.clear();
  store_.reserve(count);
  byIndex_.resize(count);
  orders_.resize(count);
  std::vector<std::int32_t> digits(k, 0);
  for (std::size_t index = 0; index < count; ++index) {
    DirectSumElement& e = store_.emplace_back(k);
    e.index = static_cast<std::int32_t>(index);
    std::int32_t order = 1;
    for (std::size_t i = 0; i < k; ++i) {
      ElementHandle part = components[i]->elementAt(digits[i]);
      // With moduli 2 and 4, the tuple (1, 1) has parts of order 2 and 4, so its order is 4.
      e.components[i] = part;
      // Orders divide the group's order (<= maxGroupOrder), so the lcm fits.
      order = std::lcm(order, components[i]->order(part));
    }
    byIndex_[index] = &e;
    orders_[index] = order;
    // Odometer step, last factor fastest: this is the mixed-radix index order.
    for (std::size_t i = k; i-- > 0;) {
      // Stops at the first digit that does not wrap: with moduli 2 and 4, (0, 3) wraps its last
      // digit, carries and becomes (1, 0), which is index 4.
      if (++digits[i] < components[i]->modulus) break;
      digits[i] = 0;
    }
  }

  exponent = 0;
  // The largest component exponent is the lcm of them all when each modulus divides the next, as
  // with 2 and 4.
  for (auto& c : components) exponent = std::max(exponent, c->exponent);
  completeStore(forbiddenOrders);
}

std::string DirectSumGroup::name() const {
  std::string text;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i != 0) text += ' ';
    text += components[i]->name();
  }
  return text;
}

void DirectSumGroup::appendInvariants(std::vector<std::int32_t>& invariants) const {
  for (auto& c : components) c->appendInvariants(invariants);
}

ElementHandle DirectSumGroup::negate(ElementHandle a) const {
  const auto& x = static_cast<const DirectSumElement&>(*a);
  std::int32_t index = 0;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::int32_t m = components[i]->modulus;
    const std::int32_t v = residueOf(x.components[i]);
    // Negates each residue and appends it as the next digit: with moduli 2 and 4, (1, 3) becomes
    // (1, 1), index 1 * 4 + 1 = 5.
    index = index * m + (v == 0 ? 0 : m - v);
  }
  return byIndex_[index];
}

ElementHandle DirectSumGroup::add(ElementHandle a, ElementHandle b) const {
  const auto& x = static_cast<const DirectSumElement&>(*a);
  const auto& y = static_cast<const DirectSumElement&>(*b);
  std::int32_t index = 0;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::int32_t m = components[i]->modulus;
    std::int32_t s = residueOf(x.components[i]) + residueOf(y.components[i]);
    if (s >= m) s -= m;
    // With moduli 2 and 4, (1, 3) + (1, 2) gives residues 0 and 1, so index 1.
    index = index * m + s;
  }
  return byIndex_[index];
}

ElementHandle DirectSumGroup::zero() const {
  return byIndex_[0];
}

std::int32_t DirectSumGroup::lengthBound() const {
  std::int64_t bound = 1;
  for (auto& c : components) bound += c->lengthBound();
  return static_cast<std::int32_t>(bound);
}

// Reads only the probe's residues, so the probe need not come from the store.
std::int32_t DirectSumGroup::indexOf(const Element& probe) const {
  const auto& x = static_cast<const DirectSumElement&>(probe);
  std::int32_t index = 0;
  for (std::size_t i = 0; i < components.size(); ++i) {
    index = index * components[i]->modulus + residueOf(x.components[i]);
  }
  return index;
}

}  // namespace vandric
