#include "group/element_orbits.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>

namespace vandric {

namespace {

std::vector<std::int32_t> primesOf(std::int32_t n) {
  std::vector<std::int32_t> primes;
  for (std::int32_t p = 2; static_cast<std::int64_t>(p) * p <= n; ++p) {
    if (n % p != 0) continue;
    primes.push_back(p);
    while (n % p == 0) n /= p;
  }
  if (n > 1) primes.push_back(n);
  return primes;
}

// The power of p in a, for 0 < a.
std::int32_t valuation(std::int32_t a, std::int32_t p) {
  std::int32_t v = 0;
  while (a % p == 0) {
    a /= p;
    ++v;
  }
  return v;
}

// Maps of the elements given by what they do to the residues.
struct ResidueMaps {
  explicit ResidueMaps(const Group& g)
      : group(g), residues(static_cast<std::size_t>(g.elementCount())) {
    for (Element x = 0; x < g.elementCount(); ++x)
      for (std::size_t i = 0; i < g.moduli().size(); ++i) residues[x].push_back(g.residue(x, i));
  }
  template <typename Change>
  void add(const Change& change) {
    std::vector<Element> image(residues.size());
    std::vector<std::int32_t> r;
    for (std::size_t x = 0; x < residues.size(); ++x) {
      r = residues[x];
      change(r);
      image[x] = group.fromIntegers(r);
    }
    maps.push_back(std::move(image));
  }
  const Group& group;
  std::vector<std::vector<std::int32_t>> residues;
  std::vector<std::vector<Element>> maps;
};

}  // namespace

ElementOrbits elementOrbits(const Group& group) {
  const std::vector<std::int32_t>& moduli = group.moduli();
  const std::vector<std::int32_t> primes = primesOf(group.exponent());
  // Per prime and factor: the p-part exponent e_i of the modulus and p^e_i.
  struct Part {
    std::int32_t p;
    std::vector<std::int32_t> exponent;
    std::vector<std::int32_t> power;
  };
  std::vector<Part> parts;
  for (std::int32_t p : primes) {
    Part part{p, {}, {}};
    for (std::int32_t m : moduli) {
      std::int32_t e = 0;
      std::int32_t q = 1;
      while (m % (q * p) == 0) {
        q *= p;
        ++e;
      }
      part.exponent.push_back(e);
      part.power.push_back(q);
    }
    parts.push_back(std::move(part));
  }

  // Per prime and factor, the height of every residue's p-component, so
  // that the pass over the elements only looks heights up.
  std::vector<std::vector<std::vector<std::int8_t>>> heightOf(parts.size());
  for (std::size_t j = 0; j < parts.size(); ++j)
    for (std::size_t i = 0; i < moduli.size(); ++i) {
      std::vector<std::int8_t> table(static_cast<std::size_t>(moduli[i]));
      for (std::int32_t r = 0; r < moduli[i]; ++r) {
        const std::int32_t a = r % parts[j].power[i];
        table[r] = static_cast<std::int8_t>(a == 0 ? -1 : valuation(a, parts[j].p));
      }
      heightOf[j].push_back(std::move(table));
    }

  ElementOrbits orbits;
  orbits.orbitOf.assign(static_cast<std::size_t>(group.elementCount()), -1);
  std::map<std::vector<std::int32_t>, std::int32_t> idOf;
  std::vector<std::int32_t> key;
  std::vector<std::int32_t> heights;  // per factor: the height of the residue, -1 for 0
  std::vector<std::int32_t> residues(moduli.size(), 0);
  // Heights stay below 31 (the group has at most 2^24 elements), five bits
  // each with 0 for a zero residue.
  const bool packable = parts.size() * moduli.size() * 5 <= 64;
  std::unordered_map<std::uint64_t, std::int32_t> byHeights;
  for (Element x = 1; x < group.elementCount(); ++x) {
    // The residues of x, from those of x - 1: the last factor runs fastest.
    for (std::size_t i = moduli.size(); i-- > 0;) {
      if (++residues[i] < moduli[i]) break;
      residues[i] = 0;
    }
    // The orbit is a function of the residues' heights; most groups have few
    // combinations of them, so each is worked out once, the combination
    // packed into a word where it fits.
    std::uint64_t packed = 0;
    if (packable) {
      unsigned shift = 0;
      for (std::size_t j = 0; j < parts.size(); ++j)
        for (std::size_t i = 0; i < moduli.size(); ++i, shift += 5)
          packed |= static_cast<std::uint64_t>(heightOf[j][i][residues[i]] + 1) << shift;
      const auto known = byHeights.find(packed);
      if (known != byHeights.end()) {
        orbits.orbitOf[x] = known->second;
        ++orbits.size[known->second];
        continue;
      }
    }
    key.clear();
    for (std::size_t j = 0; j < parts.size(); ++j) {
      const Part& part = parts[j];
      heights.clear();
      for (std::size_t i = 0; i < moduli.size(); ++i)
        heights.push_back(heightOf[j][i][residues[i]]);
      // h(p^t y) = least v_i + t over the residues that p^t leaves non-zero,
      // that is with v_i + t < e_i; the sequence ends where none is left.
      for (std::int32_t t = 0;; ++t) {
        std::int32_t h = -1;
        for (std::size_t i = 0; i < moduli.size(); ++i) {
          if (heights[i] < 0 || heights[i] + t >= part.exponent[i]) continue;
          if (h < 0 || heights[i] + t < h) h = heights[i] + t;
        }
        if (h < 0) break;
        key.push_back(h);
      }
      key.push_back(-1);  // ends this prime's sequence
    }
    // Looked up before it is added: emplace would copy the key every time.
    auto it = idOf.find(key);
    if (it == idOf.end()) {
      it = idOf.emplace(key, static_cast<std::int32_t>(orbits.smallest.size())).first;
      orbits.smallest.push_back(x);
      orbits.size.push_back(0);
    }
    orbits.orbitOf[x] = it->second;
    ++orbits.size[it->second];
    if (packable) byHeights.emplace(packed, it->second);
  }
  return orbits;
}

std::vector<std::vector<Element>> elementaryAutomorphisms(const Group& group) {
  const std::vector<std::int32_t>& m = group.moduli();
  const std::size_t k = m.size();
  ResidueMaps moves(group);
  for (std::size_t i = 0; i < k; ++i) {
    for (std::int32_t u = 2; u < m[i]; ++u)
      if (std::gcd(u, m[i]) == 1)
        moves.add([&](std::vector<std::int32_t>& r) {
          r[i] = static_cast<std::int32_t>(std::int64_t{r[i]} * u % m[i]);
        });
    for (std::size_t j = 0; j < k; ++j) {
      if (j == i) continue;
      for (std::int32_t c = 1; c < m[i]; ++c)
        if (std::int64_t{c} * m[j] % m[i] == 0)
          moves.add([&](std::vector<std::int32_t>& r) {
            r[i] = static_cast<std::int32_t>((r[i] + std::int64_t{c} * r[j]) % m[i]);
          });
      if (j > i && m[i] == m[j])
        moves.add([&](std::vector<std::int32_t>& r) { std::swap(r[i], r[j]); });
    }
  }
  return std::move(moves.maps);
}

// Every elementary automorphism is a product of these. Let P permute the
// factors within sets of equal ones, taking i0 to i and j0 to j; then
// P T P^-1 adds c times factor j to factor i where T adds c times factor j0
// to factor i0, and multiplies factor i by u where T multiplies factor i0.
// The swaps of neighbours give every such P. Adding c times factor j to
// factor i is allowed when c m_j = 0 mod m_i, so c is a multiple of
// c0 = m_i / gcd(m_i, m_j) (1 for equal factors), and is c / c0 times the
// addition of c0; a product of units is the product of the multiplications;
// and the symmetric group of a set is 2-transitive, so one addition within
// a set stands for all of them.
std::vector<std::vector<Element>> automorphismGenerators(const Group& group) {
  const std::vector<std::int32_t>& m = group.moduli();
  const std::size_t k = m.size();
  ResidueMaps moves(group);
  // The sets of equal factors (of modulus above 1), by first factor.
  std::vector<std::vector<std::size_t>> sets;
  for (std::size_t i = 0; i < k; ++i) {
    if (m[i] < 2) continue;
    auto same = std::find_if(sets.begin(), sets.end(),
                             [&](const std::vector<std::size_t>& s) { return m[s[0]] == m[i]; });
    if (same == sets.end())
      sets.push_back({i});
    else
      same->push_back(i);
  }
  for (const std::vector<std::size_t>& set : sets) {
    const std::size_t i = set[0];
    const std::int32_t mi = m[i];
    // Units of Z_mi, each taken when not yet a product of those before.
    std::vector<bool> reached(static_cast<std::size_t>(mi), false);
    reached[1] = true;
    for (std::int32_t u = 2; u < mi; ++u) {
      if (std::gcd(u, mi) != 1 || reached[static_cast<std::size_t>(u)]) continue;
      moves.add([&](std::vector<std::int32_t>& r) {
        r[i] = static_cast<std::int32_t>(std::int64_t{r[i]} * u % mi);
      });
      for (bool grew = true; grew;) {
        grew = false;
        for (std::int32_t v = 1; v < mi; ++v) {
          const auto w = static_cast<std::size_t>(std::int64_t{v} * u % mi);
          if (reached[static_cast<std::size_t>(v)] && !reached[w]) reached[w] = grew = true;
        }
      }
    }
    for (std::size_t t = 0; t + 1 < set.size(); ++t)
      moves.add([&](std::vector<std::int32_t>& r) { std::swap(r[set[t]], r[set[t + 1]]); });
    if (set.size() >= 2)
      moves.add([&](std::vector<std::int32_t>& r) { r[i] = (r[i] + r[set[1]]) % mi; });
  }
  for (const std::vector<std::size_t>& to : sets)
    for (const std::vector<std::size_t>& from : sets) {
      if (&to == &from) continue;
      const std::size_t i = to[0];
      const std::size_t j = from[0];
      const std::int32_t c = m[i] / std::gcd(m[i], m[j]);
      if (c < m[i])
        moves.add([&](std::vector<std::int32_t>& r) {
          r[i] = static_cast<std::int32_t>((r[i] + std::int64_t{c} * r[j]) % m[i]);
        });
    }
  return std::move(moves.maps);
}

std::vector<Element> stabiliserOrbits(const Group& group, Element r) {
  return stabiliserOrbits(group, r, automorphismGenerators(group));
}

std::vector<Element> stabiliserOrbits(const Group& group, Element r,
                                      const std::vector<std::vector<Element>>& moves) {
  const Element n = group.elementCount();
  const auto size = static_cast<std::size_t>(n);
  std::vector<Element> smallest(size, -1);
  // Pairs (a, x) at a * n + x; those reached from (r, x0) are its orbit.
  std::vector<std::uint8_t> seen(size * size, 0);
  std::vector<std::int64_t> queue;
  for (Element x0 = 0; x0 < n; ++x0) {
    if (smallest[x0] >= 0) continue;
    queue.assign(1, std::int64_t{r} * n + x0);
    seen[static_cast<std::size_t>(queue[0])] = 1;
    for (std::size_t at = 0; at < queue.size(); ++at) {
      const auto a = static_cast<Element>(queue[at] / n);
      const auto x = static_cast<Element>(queue[at] % n);
      if (a == r && smallest[x] < 0) smallest[x] = x0;
      for (const std::vector<Element>& g : moves) {
        const std::int64_t next = std::int64_t{g[a]} * n + g[x];
        if (seen[static_cast<std::size_t>(next)] != 0) continue;
        seen[static_cast<std::size_t>(next)] = 1;
        queue.push_back(next);
      }
    }
  }
  return smallest;
}

}  // namespace vandric
