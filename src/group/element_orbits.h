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

}  // namespace vandric
