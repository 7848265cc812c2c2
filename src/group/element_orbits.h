#pragma once

#include <cstdint>
#include <vector>

#include "group/group.h"

namespace vandric {

// The orbits of the automorphism group Aut(G) on the non-zero elements of G.
//
// G is the direct sum of its p-parts G_p, and every automorphism is a product
// of automorphisms of the p-parts, so the orbit of x is the product of the
// orbits of its p-components. In a finite abelian p-group two elements lie in
// one orbit exactly when they have the same height sequence h(y), h(py),
// h(p^2 y), ..., where h(y) is the largest e with y in p^e G_p (infinite for
// 0): the Ulm sequence of the element (Kaplansky, "Infinite Abelian Groups").
// In Z_m1+...+Z_mk the p-component of x has the residues x_i mod p^(e_i),
// p^(e_i) the p-part of m_i, and the height of a tuple is the least height
// of its residues, that of a non-zero residue a of Z_(p^e) being the power of
// p in a. For Z_n the orbits are the sets of elements of one order.
struct ElementOrbits {
  // By element: its orbit, or -1 for zero.
  std::vector<std::int32_t> orbitOf;
  // By orbit: its smallest element (the orbits are numbered in the order of
  // their smallest elements, so every element below an orbit's smallest lies
  // in an earlier orbit) and its size.
  std::vector<Element> smallest;
  std::vector<std::int64_t> size;
};

ElementOrbits elementOrbits(const Group& group);

// Automorphisms of G as permutations of the elements, which generate a
// group of automorphisms Γ (all of Aut(G) for the groups tried): a factor
// multiplied by a unit of its modulus, a multiple c of factor j added to
// factor i wherever c * m_j = 0 mod m_i (so that residue 1 of Z_mj may go to
// c), and two equal factors swapped.
std::vector<std::vector<Element>> elementaryAutomorphisms(const Group& group);

// Fewer automorphisms that generate the same Γ: per set of equal factors,
// a generating set of the units on its first factor, the swaps of
// neighbours in it and the first factor added to its first (when it has
// two); per ordered pair of such sets, the least multiple of the one's
// first factor that may be added to the other's. Over Z_2^9, 9 in place of
// 108, and the closing of pairs below takes as many steps per pair.
std::vector<std::vector<Element>> automorphismGenerators(const Group& group);

// The orbits, on the elements, of the automorphisms of Γ (see
// elementaryAutomorphisms) that fix r: x and y lie in one exactly when some
// automorphism of Γ maps the pair (r, x) to (r, y), which is how they are
// found, by closing pairs under generators of Γ (automorphismGenerators, or
// `generators`). By element: the smallest element of its orbit (r and 0 are
// orbits of their own).
std::vector<Element> stabiliserOrbits(const Group& group, Element r);
std::vector<Element> stabiliserOrbits(const Group& group, Element r,
                                      const std::vector<std::vector<Element>>& generators);

}  // namespace vandric
