#include "engine/subtree_estimate.h"

#include <algorithm>
#include <cmath>

#include "engine/scan_candidates.h"
#include "engine/search_tables.h"
#include "engine/subsum_translation.h"

namespace vandric {

namespace {

// Word operations that all walks together may take (about a millisecond),
// and the walks a task gets at most. A task whose share of the budget runs
// out in its first walk is weighed by the part of the walk it took.
constexpr double workBudget = double{1 << 20};
constexpr int mostWalks = 256;

// splitmix64: small, fast and good enough to pick children.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

std::int32_t nthElement(const std::uint64_t* set, std::size_t words, std::int64_t index) {
  for (std::size_t w = 0; w < words; ++w) {
    const std::int64_t here = __builtin_popcountll(set[w]);
    if (index < here) {
      std::uint64_t m = set[w];
      for (; index > 0; --index) m &= m - 1;
      return static_cast<std::int32_t>(w * 64) + __builtin_ctzll(m);
    }
    index -= here;
  }
  return -1;
}

}  // namespace

std::vector<double> subtreeSizes(const SearchTables& tables, const SubsumTranslation& translation,
                                 const std::vector<SearchTask>& tasks,
                                 const std::vector<std::int32_t>* orbitOf, bool valueOrder) {
  const auto words = static_cast<std::size_t>(tables.words);
  const std::int64_t upper = tables.upperBound;
  // Beyond the length bound nothing has children; a node of k terms has
  // children when they can have k + 1 terms and still not be the longest.
  auto mayHaveChildren = [&](std::size_t terms) {
    return upper < 1 || static_cast<std::int64_t>(terms) + 2 <= upper;
  };
  // A step translates a set, factor by factor, and scans the candidates.
  const double stepWork = static_cast<double>(words * (2 * tables.moduli.size() + 4));
  const double taskBudget =
      workBudget / static_cast<double>(std::max<std::size_t>(tasks.size(), 1));

  // Over groups so large that even setting up the tasks' elements would
  // overrun the budget, the tasks are left unweighed.
  if (orbitOf != nullptr &&
      static_cast<double>(tables.size) * static_cast<double>(tasks.size()) > 8 * workBudget)
    return {};

  std::vector<std::uint64_t> lead(words);
  std::vector<std::uint64_t> others(words);
  std::vector<std::uint64_t> first(words);
  std::vector<std::uint64_t> excluded(words);
  std::vector<std::uint64_t> moved(words);
  std::vector<std::uint64_t> candidates(words);
  std::vector<std::uint64_t> scratch(2 * words + 2);
  const std::uint64_t* masks[2] = {lead.data(), others.data()};
  std::vector<double> sizes;
  sizes.reserve(tasks.size());
  Random random{0x5eed};

  for (const SearchTask& t : tasks) {
    // A task with tables of its own searches their elements.
    const SearchTables& own = t.tables != nullptr ? *t.tables : tables;
    for (std::size_t w = 0; w < words; ++w) {
      lead[w] = valueOrder ? 0 : own.segmentMask[0][w];
      others[w] = own.segmentMask[1][w] | (valueOrder ? own.segmentMask[0][w] : 0);
    }
    if (orbitOf != nullptr && t.orbit >= 0 && t.tables == nullptr)
      for (std::int32_t x = 0; x < tables.size; ++x)
        if ((*orbitOf)[static_cast<std::size_t>(x)] < t.orbit) {
          lead[x >> 6] &= ~(std::uint64_t{1} << (x & 63));
          others[x >> 6] &= ~(std::uint64_t{1} << (x & 63));
        }

    // The task's node and the children it searches.
    std::vector<std::uint64_t> start(words, 0);
    if (t.excludedBits.size() == words)
      std::copy(t.excludedBits.begin(), t.excludedBits.end(), start.begin());
    const std::int32_t last0 = t.prefix.empty() ? -1 : t.prefix.back();
    std::int32_t run0 = 0;
    for (auto it = t.prefix.rbegin(); it != t.prefix.rend() && *it == last0; ++it) ++run0;
    std::int64_t count0 = 0;
    std::fill(first.begin(), first.end(), 0);
    // A node at the length bound has no children to walk to.
    if (mayHaveChildren(t.prefix.size())) {
      if (t.resume && t.single && t.firstCandidate >= 0) {
        first[static_cast<std::size_t>(t.firstCandidate >> 6)] = std::uint64_t{1}
                                                                 << (t.firstCandidate & 63);
        count0 = 1;
      } else if (t.resume && words <= 2) {
        first[0] = static_cast<std::uint64_t>(t.candidates);
        if (words == 2) first[1] = static_cast<std::uint64_t>(t.candidates >> 64);
        for (std::size_t w = 0; w < words; ++w) count0 += __builtin_popcountll(first[w]);
      } else if (t.resume && valueOrder) {
        // A count loop's task over wider sets: its node's candidates from
        // its first one on.
        for (std::size_t w = 0; w < words; ++w) {
          const std::int32_t from = t.firstCandidate - static_cast<std::int32_t>(64 * w);
          const std::uint64_t on = from <= 0    ? ~std::uint64_t{0}
                                   : from >= 64 ? 0
                                                : ~std::uint64_t{0} << from;
          first[w] = (masks[0][w] | masks[1][w]) & ~start[w] & on;
          count0 += __builtin_popcountll(first[w]);
        }
      } else if (t.resume) {
        count0 = scanRemaining(masks, start.data(), words, t.segment, t.cursor, last0,
                               t.excludeLast, first.data());
      } else {
        const std::int32_t segment = last0 < 0 || (!valueOrder && tables.leading[last0]) ? 0 : 1;
        const bool excludeLast =
            last0 >= 0 && tables.bound[last0] > 0 && run0 == tables.bound[last0];
        count0 = scanRemaining(masks, start.data(), words, segment, std::max(last0, 0), last0,
                               excludeLast, first.data());
      }
    }

    double sum = 0;
    double work = 0;
    int walks = 0;
    while (count0 > 0 && walks < mostWalks && (walks == 0 || work < taskBudget)) {
      std::copy(start.begin(), start.end(), excluded.begin());
      std::copy(first.begin(), first.end(), candidates.begin());
      std::int64_t count = count0;
      std::int32_t last = last0;
      std::int32_t run = run0;
      std::size_t terms = t.prefix.size();
      double product = 1;
      double nodes = 0;
      while (count > 0) {
        product *= static_cast<double>(count);
        nodes += product;
        const std::int32_t x = nthElement(
            candidates.data(), words,
            static_cast<std::int64_t>(random.next() % static_cast<std::uint64_t>(count)));
        // The child's negated subsums: the parent's, translated by -x, and -x.
        const std::int32_t y = tables.negative[x];
        translation.translate(excluded.data(), y, moved.data(), scratch.data());
        for (std::size_t w = 0; w < words; ++w) excluded[w] |= moved[w];
        excluded[y >> 6] |= std::uint64_t{1} << (y & 63);
        run = x == last ? run + 1 : 1;
        last = x;
        ++terms;
        work += stepWork;
        if (!mayHaveChildren(terms) || work > taskBudget) break;
        const bool excludeLast = tables.bound[x] > 0 && run == tables.bound[x];
        const std::int32_t segment = !valueOrder && tables.leading[x] ? 0 : 1;
        count = scanRemaining(masks, excluded.data(), words, segment, x, x, excludeLast,
                              candidates.data());
      }
      sum += nodes;
      ++walks;
    }
    // The node itself counts too, so that no task weighs nothing.
    sizes.push_back(1 + (walks > 0 ? sum / walks : 0));
  }
  return sizes;
}

void shareOut(std::vector<SearchTask>& tasks, const std::vector<double>& sizes) {
  double total = 0;
  for (double s : sizes) total += s;
  const bool weighed = sizes.size() == tasks.size() && total > 0 && std::isfinite(total);
  for (std::size_t i = 0; i < tasks.size(); ++i)
    tasks[i].share = weighed ? sizes[i] / total : 1.0 / static_cast<double>(tasks.size());
}

}  // namespace vandric
