/*
 * Writes, compares and adds elements, and builds probes from plain integers. A tuple only points
 * at its residues, and its operations go through them one by one. Comparisons cast the other
 * operand without a check, so both sides must be of the same kind.
 */
#include "group/element.h"

#include <algorithm>
#include <cstdint>

namespace vandric {

std::ostream& CyclicElement::write(std::ostream& out) const {
  return out << value;
}

bool CyclicElement::less(const Element& other) const {
  // Leading elements sort before all others, whatever their value: a leading 5 comes before a 2
  // that is not leading.
  if (leading != other.leading) return leading;
  return value < static_cast<const CyclicElement&>(other).value;
}

bool CyclicElement::equals(const Element& other) const {
  // The leading flag plays no part in equality, unlike in less.
  return value == static_cast<const CyclicElement&>(other).value;
}

CyclicElement CyclicElement::plus(const CyclicElement& other) const {
  // Both residues lie in [0, modulus), so their sum cannot overflow 64 bits.
  const std::int64_t sum = std::int64_t{value} + other.value;
  return CyclicElement(static_cast<std::int32_t>(sum % modulus), modulus);
}

std::ostream& DirectSumElement::write(std::ostream& out) const {
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i != 0) out << ',';
    components[i]->write(out);
  }
  return out;
}

bool DirectSumElement::less(const Element& other) const {
  if (leading != other.leading) return leading;
  const auto& o = static_cast<const DirectSumElement&>(other);
  const std::size_t k = std::min(components.size(), o.components.size());
  for (std::size_t i = 0; i < k; ++i) {
    // Asking in both directions finds the first component that differs, and that one decides; if
    // neither is less, the next is tried.
    if (components[i]->less(*o.components[i])) return true;
    if (o.components[i]->less(*components[i])) return false;
  }
  // Reached when the shared components tie, so the shorter tuple comes first.
  return components.size() < o.components.size();
}

bool DirectSumElement::equals(const Element& other) const {
  const auto& o = static_cast<const DirectSumElement&>(other);
  if (components.size() != o.components.size()) return false;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!components[i]->equals(*o.components[i])) return false;
  }
  return true;
}

namespace {

// Least non-negative residue, also for negative d.
std::int32_t residue(std::int32_t d, std::int32_t m) {
  std::int64_t r = std::int64_t{d} % m;
  // In C++ the remainder takes the sign of d: -1 % 4 is -1, which becomes 3 here.
  if (r < 0) r += m;
  return static_cast<std::int32_t>(r);
}

}  // namespace

// One invariant gives a plain residue, otherwise a tuple, matching the two kinds of group. There
// must be at least as many integers as invariants, and no invariant may be 0. The tuple points
// into the probe's own parts, so its components must not be used after the probe is gone.
ElementProbe elementFromIntegers(const std::vector<std::int32_t>& invariants,
                                 const std::vector<std::int32_t>& integers) {
  ElementProbe probe;
  if (invariants.size() == 1) {
    probe.element_ =
        std::make_unique<CyclicElement>(residue(integers[0], invariants[0]), invariants[0]);
    return probe;
  }
  // The residues must not move once the tuple points at them: reserve first.
  probe.parts_.reserve(invariants.size());
  auto tuple = std::make_unique<DirectSumElement>(invariants.size());
  for (std::size_t i = 0; i < invariants.size(); ++i) {
    probe.parts_.emplace_back(residue(integers[i], invariants[i]), invariants[i]);
    tuple->setComponent(i, &probe.parts_.back());
  }
  probe.element_ = std::move(tuple);
  return probe;
}

}  // namespace vandric
