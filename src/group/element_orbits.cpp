#include "group/element_orbits.h"

#include <map>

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

  ElementOrbits orbits;
  orbits.orbitOf.assign(static_cast<std::size_t>(group.elementCount()), -1);
  std::map<std::vector<std::int32_t>, std::int32_t> idOf;
  std::vector<std::int32_t> key;
  std::vector<std::int32_t> heights;  // per factor: the height of the residue, -1 for 0
  for (Element x = 1; x < group.elementCount(); ++x) {
    key.clear();
    for (const Part& part : parts) {
      heights.clear();
      for (std::size_t i = 0; i < moduli.size(); ++i) {
        const std::int32_t a = group.residue(x, i) % part.power[i];
        heights.push_back(a == 0 ? -1 : valuation(a, part.p));
      }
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
    const auto [it, added] = idOf.emplace(key, static_cast<std::int32_t>(orbits.smallest.size()));
    if (added) {
      orbits.smallest.push_back(x);
      orbits.size.push_back(0);
    }
    orbits.orbitOf[x] = it->second;
    ++orbits.size[it->second];
  }
  return orbits;
}

}  // namespace vandric
