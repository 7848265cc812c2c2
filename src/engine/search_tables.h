#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandric {

class Group;
class Settings;

// An upper bound on the length of an atom over Z_m1+...+Z_mn, exact where the
// Davenport constant is known.
std::int32_t longestAtom(const std::vector<std::int32_t>& moduli);

// The longest atom a search over these moduli looks for: "/BU" where it is
// below longestAtom, else longestAtom (`asked` 0 or less: no bound). A
// bound at the longest possible atom changes no count: no node lies deeper
// than one term short of it.
std::int32_t searchLengthBound(const std::vector<std::int32_t>& moduli, std::int32_t asked);

// The group and the settings compiled into flat tables when the search
// starts. Elements are dense indices in value order (mixed radix, last factor
// fastest); element sets are bitsets over those indices. Nothing on the hot
// path calls back into the model.
struct SearchTables {
  // The element texts are made only for runs that write lines.
  SearchTables(const Group& group, const Settings& settings, bool texts = true);

  std::int32_t size = 0;   // |G|
  std::int32_t words = 0;  // 64-bit words per element bitset
  // Candidates are taken in element order: leading elements (in value order)
  // first, then the others. segmentMask[0] holds the available leading
  // elements, segmentMask[1] the other available ones.
  std::vector<std::uint64_t> segmentMask[2];
  std::vector<std::uint8_t> available;
  std::vector<std::uint8_t> leading;
  std::vector<std::int32_t> rank;  // place in the element order
  std::vector<std::int32_t> negative;
  bool anyLeading = false;

  // Addition: residues per factor, first factor most significant.
  std::vector<std::int32_t> moduli;
  std::vector<std::int32_t> strides;
  std::vector<std::int32_t> digits;  // size * factors
  std::int32_t add(std::int32_t a, std::int32_t b) const {
    if (moduli.size() == 1) {
      std::int32_t s = a + b;
      return s >= size ? s - size : s;
    }
    std::int32_t r = 0;
    const std::size_t k = moduli.size();
    const std::int32_t* da = &digits[a * k];
    const std::int32_t* db = &digits[b * k];
    for (std::size_t j = 0; j < k; ++j) {
      std::int32_t s = da[j] + db[j];
      if (s >= moduli[j]) s -= moduli[j];
      r += s * strides[j];
    }
    return r;
  }

  // Element orders as indices into the ascending divisors of the exponent.
  std::vector<std::int32_t> divisors;
  std::vector<std::int32_t> orderIndex;
  // 0 for every element: the class states' order input with order classes
  // off.
  std::vector<std::int32_t> noOrders;
  // exp(G) / ord(x): what x adds to a cross number, over the common
  // denominator exp(G); exp(G) for 0, which no sequence holds.
  std::vector<std::int32_t> crossWeight;
  // How many copies of an element the prefix may hold before the element is
  // withheld below; 0 when unbounded (a bound of 0 or less never binds).
  std::vector<std::int32_t> bound;
  std::vector<std::uint8_t> required;
  std::vector<std::uint64_t> requiredMask;  // the same as a bitset
  std::int32_t requiredCount = 0;
  std::int32_t lowerBound = 1;
  std::int32_t upperBound = 0;  // the length bound, or the longest atom the group can have

  std::vector<std::string> text;  // element texts, when asked for
  std::size_t longestText = 0;
  // Where every text has at most `textSlot` bytes, each also in a slot of
  // that many (the rest zero), so that the lines copy a term in one fixed
  // move instead of a call to copy a few bytes; empty otherwise.
  static constexpr std::size_t textSlot = 16;
  std::vector<char> textSlots;

  // Groups whose sets are a few words: per
  // element x, the elements at or after x in the element order; per sum s,
  // the available x whose closing element -(s + x) is available and at or
  // after x in value order, so that one intersection with a node's
  // candidates finds every child of the node that closes. Both `words` words
  // an entry; the first for groups of at most 128 elements, the second of
  // at most 512, empty for larger groups.
  std::vector<std::uint64_t> atOrAfter;
  std::vector<std::uint64_t> closingByValue;
  // Counting by orbits (requiredCount below 0): per sum s, the x whose
  // closing element -(s + x) is required and not x itself, so a new
  // required element of the atom.
  std::vector<std::uint64_t> closingIntoRequired;
  // Counting by orbits, the layer is a number that each new required
  // element (one the prefix did not hold) raises by `layerUnit`, from
  // `baseLayer` for the empty prefix; 1 and 0 but where a subtree is also
  // counted by the orbits of a stabiliser (see OrbitTally).
  std::int32_t layerUnit = 1;
  std::int32_t baseLayer = 0;

  // Counting cross numbers without classes, groups of at most 128 elements:
  // the rows of the tally (one per layer, see SearchCounters), and per sum s
  // and element x, with z = -(s + x), where the atom of a node with cross
  // number 0 in layer 0 closed by x and z is counted: the weights of x and z
  // summed, times the rows, plus 1 when z is a new required element (z
  // required and not x). Works out from the required elements when built.
  std::size_t crossRows = 0;
  std::vector<std::uint16_t> crossPairs;
  // For the little cross number (see the count loop): the heaviest weight H
  // of a non-zero element, each element's shortfall H - w(x), and per sum s
  // and element x (z as above) the weights of x and z summed, v, in the
  // high byte and v plus the larger shortfall of x and z in the low byte
  // (v <= 128 and a shortfall < 64 at most 128 elements); and per sum the
  // largest v less the lightest weight of all.
  std::int32_t heaviestWeight = 0;
  std::vector<std::int32_t> crossShortfall;
  std::vector<std::uint16_t> crossLittle;
  std::vector<std::int32_t> crossLittleBound;

  // Works out closingByValue (and closingIntoRequired) again, after the
  // available or required elements changed; groups of at most 512 elements.
  void buildClosingMasks();
  void buildCrossPairs();

 private:
  void setBit(std::vector<std::uint64_t>& table, std::int32_t entry, std::int32_t bit) const;
};

}  // namespace vandric
