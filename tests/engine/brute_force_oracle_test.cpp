// The atoms of tiny groups found the slowest way there is: every
// nondecreasing sequence of allowed non-zero elements up to a length is
// listed, and kept when it sums to zero and none of its proper non-empty
// parts does. Nothing here uses the group classes, the element order, the
// subset-sum sets or the pruning of the engine and the reference search, so
// a rule that both get wrong the same way still shows up. The counts by
// length and by class, the atoms in the sequence file and the class texts on
// each line are checked against the engine (counted through the library
// without classes, and on a count loop and on an ordered loop with them)
// and against the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "support/library_runs.h"
#include "support/search_runs.h"

namespace vandric::searchcheck {
namespace {

using Moduli = std::vector<std::int32_t>;
using Components = std::vector<std::int32_t>;
using Atom = std::vector<int>;  // dense indices, ascending

// Z_m1 + ... + Z_mn with elements as dense indices, mixed radix with the
// last factor fastest, and addition by components.
class TinyGroup {
 public:
  explicit TinyGroup(Moduli moduli) : moduli_(std::move(moduli)) {
    size_ = 1;
    for (std::int32_t m : moduli_) size_ *= m;
    for (int i = 0; i < size_; ++i) {
      Components c(moduli_.size());
      int rest = i;
      for (std::size_t f = moduli_.size(); f-- > 0;) {
        c[f] = rest % moduli_[f];
        rest /= moduli_[f];
      }
      components_.push_back(c);
    }
    sum_.assign(static_cast<std::size_t>(size_) * size_, 0);
    for (int a = 0; a < size_; ++a)
      for (int b = 0; b < size_; ++b) {
        Components c(moduli_.size());
        for (std::size_t f = 0; f < moduli_.size(); ++f)
          c[f] = (components_[a][f] + components_[b][f]) % moduli_[f];
        sum_[a * size_ + b] = indexOf(c);
      }
  }

  int size() const { return size_; }
  int add(int a, int b) const { return sum_[a * size_ + b]; }
  int indexOf(const Components& c) const {
    int index = 0;
    for (std::size_t f = 0; f < moduli_.size(); ++f)
      index = index * moduli_[f] + ((c[f] % moduli_[f]) + moduli_[f]) % moduli_[f];
    return index;
  }
  std::int32_t exponent() const {
    std::int32_t e = 1;
    for (std::int32_t m : moduli_) e = std::lcm(e, m);
    return e;
  }
  std::int32_t order(int a) const {
    std::int32_t n = 1;
    for (std::size_t f = 0; f < moduli_.size(); ++f)
      n = std::lcm(n, moduli_[f] / std::gcd(components_[a][f], moduli_[f]));
    return n;
  }
  // The element as options and lines write it: "2" or "1,0,3".
  std::string text(int a) const {
    std::string out;
    for (std::size_t f = 0; f < moduli_.size(); ++f)
      out += (f == 0 ? "" : ",") + std::to_string(components_[a][f]);
    return out;
  }

 private:
  Moduli moduli_;
  int size_ = 0;
  std::vector<Components> components_;
  std::vector<int> sum_;
};

// "(2:1, 4:2)": the divisors of the exponent that occur as term orders,
// ascending, with their counts.
std::string orderText(const TinyGroup& group, const Atom& atom) {
  std::map<std::int32_t, int> byOrder;
  for (int a : atom) ++byOrder[group.order(a)];
  std::string out = "(";
  for (const auto& [order, count] : byOrder) {
    EXPECT_EQ(group.exponent() % order, 0);
    out += (out.size() > 1 ? ", " : "") + std::to_string(order) + ":" + std::to_string(count);
  }
  return out + ")";
}

// "ab^2": one letter per distinct term, multiplicities ascending.
std::string multiplicityText(const Atom& atom) {
  std::map<int, int> byElement;
  for (int a : atom) ++byElement[a];
  std::vector<int> multiplicities;
  for (const auto& [element, count] : byElement) multiplicities.push_back(count);
  std::sort(multiplicities.begin(), multiplicities.end());
  std::string out;
  for (std::size_t i = 0; i < multiplicities.size(); ++i) {
    out += static_cast<char>('a' + i);
    if (multiplicities[i] > 1) out += "^" + std::to_string(multiplicities[i]);
  }
  return out;
}

// Zero-sum and no proper non-empty part zero-sum, by the sums of all 2^k - 2
// proper parts, each from a smaller one.
bool isAtom(const TinyGroup& group, const Atom& terms) {
  const std::size_t k = terms.size();
  const std::uint32_t full = (std::uint32_t{1} << k) - 1;
  std::vector<int> sums(full + 1, 0);
  for (std::uint32_t mask = 1; mask <= full; ++mask) {
    sums[mask] = group.add(sums[mask & (mask - 1)], terms[std::countr_zero(mask)]);
    if (sums[mask] == 0 && mask != full) return false;
  }
  return sums[full] == 0;
}

struct OracleCounts {
  std::vector<Atom> atoms;  // ascending
  std::map<std::int32_t, std::int64_t> lengths;
  std::map<std::string, std::int64_t> orders;
  std::map<std::string, std::int64_t> multiplicities;
  std::map<std::string, std::int64_t> combined;  // multiplicity text, tab, order text
};

OracleCounts oracle(const TinyGroup& group, const std::vector<int>& forbidden, int longest) {
  std::vector<int> allowed;
  for (int a = 1; a < group.size(); ++a)
    if (std::find(forbidden.begin(), forbidden.end(), a) == forbidden.end()) allowed.push_back(a);
  OracleCounts counts;
  Atom terms;
  auto extend = [&](auto& self, std::size_t from, int sum) -> void {
    for (std::size_t i = from; i < allowed.size(); ++i) {
      terms.push_back(allowed[i]);
      const int next = group.add(sum, allowed[i]);
      if (next == 0 && isAtom(group, terms)) counts.atoms.push_back(terms);
      if (static_cast<int>(terms.size()) < longest) self(self, i, next);
      terms.pop_back();
    }
  };
  extend(extend, 0, 0);
  std::sort(counts.atoms.begin(), counts.atoms.end());
  for (const Atom& atom : counts.atoms) {
    ++counts.lengths[static_cast<std::int32_t>(atom.size())];
    ++counts.orders[orderText(group, atom)];
    ++counts.multiplicities[multiplicityText(atom)];
    ++counts.combined[multiplicityText(atom) + "\t" + orderText(group, atom)];
  }
  return counts;
}

// A class table as a map; a text listed twice would be a class split in two.
std::map<std::string, std::int64_t> tableMap(const ClassTable& table) {
  std::map<std::string, std::int64_t> out;
  for (const auto& [text, count] : table) {
    EXPECT_EQ(out.count(text), 0u) << "class " << text << " listed twice";
    out[text] = count;
  }
  return out;
}

void expectCounts(const OracleCounts& expected, const RunRecord& run, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(run.sequencesFound, static_cast<std::int64_t>(expected.atoms.size()));
  EXPECT_EQ(run.lengthCounts, expected.lengths);
  EXPECT_EQ(tableMap(run.orderClasses), expected.orders);
  EXPECT_EQ(tableMap(run.multiplicityClasses), expected.multiplicities);
  EXPECT_EQ(tableMap(run.combinedClasses), expected.combined);
}

// Every line of the sequence file read back as an atom, with its order and
// multiplicity texts checked against the terms on the line; a wrong line is
// shown once with the number of wrong lines.
void expectLines(const TinyGroup& group, const OracleCounts& expected, const std::string& file,
                 const std::string& what) {
  SCOPED_TRACE(what);
  std::map<std::string, int> byText;
  for (int a = 0; a < group.size(); ++a) byText[group.text(a)] = a;
  std::vector<Atom> atoms;
  std::string firstWrong;
  int wrong = 0;
  std::istringstream lines(file);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string terms;
    std::string order;
    std::string multiplicity;
    std::getline(fields, terms, '\t');
    std::getline(fields, order, '\t');
    std::getline(fields, multiplicity, '\t');
    Atom atom;
    bool known = true;
    std::istringstream termList(terms);
    for (std::string term; termList >> term;) {
      if (term == "+") continue;
      const auto at = byText.find(term);
      known = known && at != byText.end();
      if (at != byText.end()) atom.push_back(at->second);
    }
    std::sort(atom.begin(), atom.end());
    if (!known || order != orderText(group, atom) || multiplicity != multiplicityText(atom)) {
      if (wrong++ == 0) firstWrong = line;
    }
    atoms.push_back(atom);
  }
  EXPECT_EQ(wrong, 0) << "first wrong line: \"" << firstWrong << "\"";
  std::sort(atoms.begin(), atoms.end());
  if (atoms != expected.atoms) {
    auto atomText = [&](const std::vector<Atom>& list, std::size_t i) {
      if (i >= list.size()) return std::string("<none>");
      std::string out;
      for (int a : list[i]) out += (out.empty() ? "" : " + ") + group.text(a);
      return out;
    };
    std::size_t i = 0;
    while (i < atoms.size() && i < expected.atoms.size() && atoms[i] == expected.atoms[i]) ++i;
    ADD_FAILURE() << atoms.size() << " atoms in the file, " << expected.atoms.size()
                  << " expected; first difference: " << atomText(atoms, i) << " in the file, "
                  << atomText(expected.atoms, i) << " expected";
  }
}

// The Davenport constant (the longest atom) where it has a closed form: the
// group order for cyclic groups, m1 + m2 - 1 for rank two, and
// 1 + sum(mi - 1) for p-groups (Olson); 0 where none of them applies.
int davenport(const Moduli& moduli) {
  if (moduli.size() == 1) return moduli[0];
  if (moduli.size() == 2) return moduli[0] + moduli[1] - 1;
  const std::int32_t p = [&] {
    for (std::int32_t d = 2;; ++d)
      if (moduli[0] % d == 0) return d;
  }();
  int sum = 1;
  for (std::int32_t m : moduli) {
    for (std::int32_t r = m; r > 1; r /= p)
      if (r % p != 0) return 0;
    sum += m - 1;
  }
  return sum;
}

struct OracleCase {
  Moduli moduli;
  int upper = 0;  // the /BU bound; 0 for none, the oracle then goes to the Davenport constant
  std::vector<Components> forbidden = {};
};

TEST(BruteForceOracle, EngineAndReferenceFindExactlyTheAtoms) {
  const std::vector<OracleCase> cases = {
      {{2}},
      {{3}},
      {{4}},
      {{5}},
      {{6}},
      {{7}},
      {{8}},
      {{9}},
      {{10}},
      {{11}, 8},
      {{12}, 7},
      {{2, 2}},
      {{2, 2, 2}},
      {{2, 2, 2, 2}},
      {{2, 4}},
      {{3, 3}},
      {{2, 6}},
      {{4, 4}, 6},
      {{2, 2, 4}},
      {{2, 2, 6}, 5},
      {{3, 6}, 5},
      {{6}, 0, {{3}}},
      {{8}, 0, {{4}, {1}}},
      {{10}, 0, {{0}, {5}, {9}}},
      {{12}, 6, {{6}, {11}}},
      {{2, 4}, 0, {{1, 2}, {0, 1}}},
      {{3, 3}, 0, {{1, 1}, {2, 0}}},
      {{2, 2, 2}, 0, {{1, 1, 1}}},
      {{2, 6}, 5, {{1, 3}, {0, 2}, {1, 0}}},
  };
  for (const OracleCase& c : cases) {
    const TinyGroup group(c.moduli);
    std::string groupText;
    for (std::int32_t m : c.moduli) groupText += (groupText.empty() ? "" : " ") + std::to_string(m);
    Arguments base = {"/G[" + groupText + "]"};
    if (c.upper > 0) base.push_back("/BU" + std::to_string(c.upper));
    std::vector<int> forbidden;
    for (const Components& e : c.forbidden) {
      forbidden.push_back(group.indexOf(e));
      base.push_back("/FE[" + group.text(group.indexOf(e)) + "]");
    }
    // The same run without classes, through the library.
    const Request bareRequest{.maxLength = c.upper, .forbid = c.forbidden, .threads = 1};
    base.insert(base.end(), {"/O", "/M"});
    const int longest = c.upper > 0 ? c.upper : davenport(c.moduli);
    ASSERT_GT(longest, 0) << "no length for " << joinedArguments(base);
    SCOPED_TRACE(joinedArguments(base));
    const OracleCounts expected = oracle(group, forbidden, longest);
    ASSERT_FALSE(expected.atoms.empty());

    // Without classes the count loop keeps no class states at all.
    const Counts bare = count(AbelianGroup(c.moduli), bareRequest);
    EXPECT_EQ(bare.atoms, static_cast<std::int64_t>(expected.atoms.size()));
    EXPECT_EQ(bare.atomsByLength, expected.lengths);

    Arguments counting = base;
    counting.insert(counting.end(), {"/OFX", "/T3"});
    const RunRecord counted = runEngine(counting);
    EXPECT_EQ(counted.path, "count-word");
    expectCounts(expected, counted, "engine, count loop");

    Arguments ordering = base;
    ordering.push_back("/T2");
    const RunRecord ordered = runEngine(ordering);
    EXPECT_EQ(ordered.path, "ordered-word");
    expectCounts(expected, ordered, "engine, ordered loop");
    expectLines(group, expected, ordered.sequences, "engine, ordered loop");

    const RunRecord reference = runReference(ordering);
    expectCounts(expected, reference, "reference");
    expectLines(group, expected, reference.sequences, "reference");
  }
}

}  // namespace
}  // namespace vandric::searchcheck
