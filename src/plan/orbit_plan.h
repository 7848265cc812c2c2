#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/orbit_tally.h"
#include "group/element_orbits.h"
#include "group/group.h"

namespace vandric {

class Settings;

// Counting by orbits (see OrbitTally for why its counts are exact) and
// when a run may use it.
//
// Automorphisms keep the order of every term and every multiplicity too, so
// the order, multiplicity and combined classes are weighed the same way,
// class by class. It applies where everything the run counts is invariant:
// no lines, no element or its place in the element order singled out
// (required or leading elements, order bounds, whose exemption of the
// closing element depends on the element order), availability the same on
// every orbit (forbidden orders keep it so; forbidden elements only where
// they are whole orbits).
// The conditions that need no orbits, checked before they are worked out.
bool mayCountByOrbits(const Group& group, const Settings& settings, bool writesLines);
// All of them; `deepest` is the longest atom the search can find, and
// `followsClasses` whether the search follows order or multiplicity classes.
bool countsByOrbits(const Group& group, const Settings& settings, bool writesLines,
                    const ElementOrbits& orbits, std::int32_t deepest, bool followsClasses);

// Counting by orbits goes one level further where the stabiliser H of an
// orbit's r in Aut(G) has large orbits of its own (over Z_p^n it fixes only
// the multiples of r and moves every other element to every other). The
// sequences with top orbit O that hold r are a set that H maps into
// itself; give each its second top orbit P: the first orbit of H on the
// elements other than r (in the order of their smallest elements) that it
// meets, and q the smallest element of P. The same count of pairs (S, g), g
// a distinct element of S in P, gives |B_j| = |P| M_j / j, B_j those with
// second top orbit P and j distinct elements in P, M_j those that also
// hold q. They are the sequences r^a q ..., a >= 1, over r and the orbits
// of H from P on: for each a, the subtree of the node r^a's child q. The
// sequences r^a alone are one more subtree, of weight |O|.
//
// The layer must then tell k and j apart: L = k * split + j (see
// OrbitTally), and each subtree keeps the layer by one number that every
// new required element raises by a unit. That holds where H's orbits other
// than {r} are single elements but for the last one: a single element P =
// {q} has j = 1 always (the subtree's layer counts k, its unit is split),
// and over the last orbit P every element of the subtree but r is in P (its
// required elements are P, each raising k too if P lies in O: a unit of
// split + 1, or else 1, from the base k = 1 of r). Other orbits keep one
// subtree. Classes keep the layer in a few bits of their keys, so with
// classes orbits are split only where the layers fit.
struct StabiliserSplit {
  std::vector<Element> singles;  // the single-element orbits, ascending
  std::vector<Element> last;     // the last orbit, ascending; empty: not split
};
// By orbit, for a count-only run by orbits over a group of at most 512
// elements (whose count loop takes a single child by its element), and with
// classes or cross numbers (which split orbits take from the order classes)
// only where the layers fit the class keys; otherwise every orbit unsplit.
std::vector<StabiliserSplit> stabiliserSplits(const Group& group, const Settings& settings,
                                              const ElementOrbits& orbits);
// How many orbits the splits split.
std::size_t splitCount(const std::vector<StabiliserSplit>& splits);
// Whether the run searches split orbits: some orbit splits (`splits` from
// stabiliserSplits) and the run counts by orbits with the classes' layers,
// in which split orbits are counted.
bool searchesSplitOrbits(const Group& group, const Settings& settings, bool writesLines,
                         const ElementOrbits& orbits, std::int32_t deepest,
                         const std::vector<StabiliserSplit>& splits);
// The factor `split` of the layers L = k * split + j: one more than the
// most distinct elements of a last orbit an atom of at most `deepest` terms
// can hold; 1 where no orbit is split.
std::size_t layerSplit(const std::vector<StabiliserSplit>& splits, std::int32_t deepest);
// The layers a search by the orbits and these splits counts in, for atoms
// of at most `deepest` terms.
std::size_t splitLayers(const std::vector<StabiliserSplit>& splits, const ElementOrbits& orbits,
                        std::int32_t deepest);
// The layers an orbit's subtree counts in: one more than the most distinct
// elements of the orbit an atom can hold.
std::size_t orbitLayers(std::int64_t orbitSize, std::int32_t deepest);

}  // namespace vandric
