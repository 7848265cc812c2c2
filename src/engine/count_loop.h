#pragma once

// The count loop over element sets held as single values: integers of 64 or
// 128 bits for groups of at most 128 elements, WordBits of three to eight
// words for groups of at most 512. One template for every width; each width
// is compiled in a file of its own (word_search.cpp, count_loop_wide.cpp,
// count_loop_widest.cpp), so that the copies build side by side.
#include <algorithm>
#include <array>
#include <utility>

#include "engine/bit_words.h"
#include "engine/search_worker.h"

namespace vandric {

namespace wordsets {

template <bool Cyclic>
inline std::int32_t addElements(const SearchTables& t, std::int32_t size, std::int32_t a,
                                std::int32_t b) {
  if constexpr (Cyclic) {
    const std::int32_t s = a + b;
    return s >= size ? s - size : s;
  } else {
    return t.add(a, b);
  }
}

// The negated subsums of a child: appending x to a prefix whose negated
// subsums are `excluded` adds -(s + x) for every subsum s and -x itself,
// which is `excluded` translated by y = -x, plus y. Over Z_n the translation
// is a rotation of the n bits.
template <typename U, bool Cyclic>
inline U translated(const SubsumTranslation& translation, U excluded, std::int32_t y,
                    std::int32_t size, U full) {
  if constexpr (Cyclic)
    return ((excluded << y) & full) | (excluded >> (size - y));
  else
    return translation.translateBits<U>(excluded, y);
}

template <typename U>
inline U allBelow(std::int32_t size) {
  return size == static_cast<std::int32_t>(sizeof(U) * 8) ? ~U{0} : (U{1} << size) - 1;
}

}  // namespace wordsets

using wordsets::addElements;
using wordsets::allBelow;
using wordsets::translated;

// Count only, no required elements and no order bounds: the children of a
// node are counted all at once when the node is expanded. A child x of the
// node with sum s closes exactly when its closing element z = -(s + x) is
// available and not below x: the prefix plus x is zero-sum free, so the only
// zero-sum subsequences of prefix + x + z contain z, and one that leaves out
// a term would make the left-out terms a zero-sum part of the prefix plus x.
// So the children that close are the candidates in the per-sum closing mask,
// and their number is one population count.
//
// Every child is a node, but most have no candidates of their own. The
// children are taken one at a time from the set of those left, kept in a
// register: each one's candidates are worked out, and one without any (a
// leaf) costs that and a test and writes nothing. One with candidates (a
// kid) is expanded, and takes a frame of its own unless its children cannot
// have children (the length bound). Working out every child's candidates
// ahead and keeping the kids in lists costs a store per child and a second
// translation per kid, about a fifth of the loop's time over Z_64.
//
// The counts do not depend on the element order: the nodes are the zero-sum
// free multisets of available elements within the length bound, and the atoms
// the zero-sum multisets that close them, however each is arranged. So the
// leading elements are ignored here and the sets are walked in value order.
//
// With the index (`Indexed`, cyclic groups only), every node with
// candidates carries its prefix's sums over the units (see CyclicIndex),
// one addition per unit from its parent's, and each atom that closes it
// takes its index from those sums and its term x alone.
template <typename U, bool Cyclic, CountedAs Counted, bool Layered, bool Indexed>
[[gnu::always_inline]] inline bool SearchWorker::countWordBody(SearchTask& task) {
  constexpr bool Classes = Counted == CountedAs::classes;
  constexpr bool Cross = Counted == CountedAs::crossNumbers;
  setUp(task);
  const std::vector<std::int64_t> foundBefore = counters.lengthCounts;
  constexpr std::size_t words = sizeof(U) / 8;
  const std::size_t d0 = base_;
  const std::int64_t lower = t_->lowerBound;
  const std::int64_t upper = t_->upperBound;
  const std::int32_t size = t_->size;
  const std::int32_t* negative = t_->negative.data();
  const std::int32_t* orderIndex = t_->orderIndex.data();
  const std::uint64_t* closing = t_->closingByValue.data();
  // Counting by orbits: the required elements, and per sum the children
  // whose closing element is a new required one.
  const U required = Layered ? loadBits<U>(t_->requiredMask.data()) : U{0};
  const std::uint64_t* closingIntoRequired = t_->closingIntoRequired.data();
  const std::size_t layerStride = counters.layerStride;
  std::uint64_t* ignoredLayers = counters.ignoredLayers.data();
  const std::int32_t unit = t_->layerUnit;
  const auto unitSize = static_cast<std::size_t>(unit);
  const std::size_t unitStride = unitSize * layerStride;
  const std::int64_t weight = weight_;
  const U avail = loadBits<U>(t_->segmentMask[0].data()) | loadBits<U>(t_->segmentMask[1].data());
  const U full = allBelow<U>(size);
  const SubsumTranslation& translation = shared_.translation;
  const std::atomic<std::uint32_t>& attention = shared_.attention;
  std::int64_t* lengthCounts = counters.lengthCounts.data();
  ClassStates& classes = counters.classes;
  ClassStates::Moves moves = classes.moves();
  const std::int32_t* crossWeight = t_->crossWeight.data();
  Frame* frames = frames_.data();
  std::uint64_t* bits = bits_.data();
  std::int32_t* terms = terms_.data();
  std::uint64_t nodes = 0;
  std::uint64_t ignored = 0;
  std::uint64_t found = 0;
  const CyclicIndex* atomIndex = shared_.index;
  std::int64_t* indexSums = indexSums_.data();
  const std::size_t indexWidth = indexWidth_;

  // Children of a node at depth d reach the lower bound from d = countFrom
  // on, and may have children of their own while d < deepBelow.
  const auto countFrom = static_cast<std::size_t>(std::max<std::int64_t>(lower - 2, 0));
  const std::size_t deepBelow =
      upper < 1 ? ~std::size_t{0} : static_cast<std::size_t>(std::max<std::int64_t>(upper - 2, 0));

  // With classes on, the atoms of a node are classed in batches, outside
  // the search loop, from what the node leaves: its closing children, sum,
  // last term and class state. An atom's class is two moves from the node's
  // state, by x and by its closing element z.
  struct Pending {
    U closes;
    std::int32_t sum;
    std::int32_t last;
    ClassState state;
    std::int32_t have;  // counting by orbits: the node's distinct required elements
  };
  // The layer of the atom that closes the node (layer `have`, last term
  // `last`) with x and z: one unit more for each of them that is a new
  // required element.
  auto atomLayer = [&](std::int32_t have, std::int32_t last, std::int32_t x, std::int32_t z)
      __attribute__((always_inline)) {
    return static_cast<std::uint32_t>(
        have + unit * ((bitAt(required, x) != 0 && x != last) + (t_->required[z] && z != x)));
  };
  // The atoms of the node at depth d (sums at depth d) that its closing
  // children x make, by index, in the place of their length and layer.
  // The node's open units first (see CyclicIndex), when it closes several
  // atoms; the closing children one word at a time.
  std::uint32_t* openUnits = openUnits_.data();
  auto indexAtoms = [&](U closes, std::int32_t sum, std::int32_t last, std::size_t d,
                        std::int32_t have) __attribute__((noinline)) {
    const std::int64_t* sums = indexSums + d * indexWidth;
    const auto length = static_cast<std::int64_t>(d);
    std::uint64_t word[words];
    storeBits(word, closes);
    const bool open = bitCount(closes) > 1;
    const std::size_t openCount = open ? atomIndex->openUnits(sums, length, openUnits) : 0;
    for (std::size_t w = 0; w < words; ++w)
      for (std::uint64_t rest = word[w]; rest != 0; rest &= rest - 1) {
        const auto x = static_cast<std::int32_t>(64 * w) + __builtin_ctzll(rest);
        std::size_t at = d + 2;
        if constexpr (Layered) {
          const std::int32_t z = negative[addElements<Cyclic>(*t_, size, sum, x)];
          at += static_cast<std::size_t>(atomLayer(have, last, x, z)) * layerStride;
        }
        const std::int32_t index =
            open ? atomIndex->closingIndexOpen(sums, x, length, openUnits, openCount, indexHint_)
                 : atomIndex->closingIndex(sums, x, length, indexHint_);
        counters.countIndex(index, at, Layered ? weight : 1);
      }
  };
  constexpr std::size_t pendingCap = 256;
  Pending pending[Classes ? pendingCap : 1];
  std::size_t pendingCount = 0;
  auto classAtoms = [&]() __attribute__((noinline)) {
    // Locals, so that nothing the loop stores can be taken for them.
    ClassStates::Moves m = moves;
    const std::int32_t* neg = negative;
    const std::int32_t n = size;
    const std::size_t count = pendingCount;
    for (std::size_t i = 0; i < count; ++i) {
      const Pending p = pending[i];
      U closes = p.closes;
      while (closes != 0) {
        const std::int32_t x = lowestBit(closes);
        closes &= closes - 1;
        const std::int32_t z = neg[addElements<Cyclic>(*t_, n, p.sum, x)];
        if constexpr (Layered) classes.setLayer(atomLayer(p.have, p.last, x, z));
        classes.noteAtom(m, p.state, x, x == p.last, z, z == x);
      }
    }
    classes.countNoted();
    moves = m;
    pendingCount = 0;
  };

  // Counting cross numbers alone, the node's state is its cross number P
  // (see crossStep), and per sum s and child x crossPairs gives where the
  // atom closed by x and z = -(s + x) is counted from the node's row P of
  // its layer: z's part of the layer is in the table, x's is added when x
  // is a new required element (newX, the node's closing x that are; see
  // `expand`). Most nodes have one or two atoms: those two are counted
  // without a branch (the second with no weight when there is none), as a
  // loop whose length varies from node to node mispredicts its end at every
  // node.
  //
  // The largest k(A) - 1/ord(g) over the atoms A and their terms g (see
  // SearchCounters::littleCross) is over one node's atoms its cross number
  // P plus the largest, over its closing x, of v - min(l, w(x), w(z)), with
  // v = w(x) + w(z) and l the lightest weight among the node's terms. In
  // shortfalls from the heaviest weight H that is P - H + max(v + r, v + q),
  // r the node's largest and q the larger of x's and z's, both of the
  // latter in crossLittle. It is at most P + v - (the lightest weight of
  // all), whose largest over x is the sum's crossLittleBound: only a
  // node that could raise the largest so far works it out, from its terms,
  // which soon is rare, so that nothing of it is carried along the path.
  const std::uint16_t* crossPairs = t_->crossPairs.data();
  const std::uint16_t* crossLittle = t_->crossLittle.data();
  const std::int32_t* crossLittleBound = t_->crossLittleBound.data();
  const std::int32_t heaviest = t_->heaviestWeight;
  std::int64_t littleCross = counters.littleCross;
  auto raiseLittle = [&](U closes, std::int32_t sum, ClassState state, std::int32_t last,
                         std::size_t d) __attribute__((noinline)) {
    std::int32_t r = 0;
    if (last >= 0) r = t_->crossShortfall[last];
    for (std::size_t i = 0; i + 1 < d; ++i) r = std::max(r, t_->crossShortfall[terms[i]]);
    const std::uint16_t* little = crossLittle + static_cast<std::size_t>(sum) * size;
    std::int32_t reach = 0;
    for (; closes != 0; closes &= closes - 1) {
      const std::int32_t e = little[lowestBit(closes)];
      reach = std::max(reach, std::max((e >> 8) + r, e & 0xff));
    }
    littleCross = std::max<std::int64_t>(littleCross, state.order - heaviest + reach);
  };
  const std::size_t crossRows = counters.crossRows;
  std::int64_t* crossTally = counters.crossCounts.data();
  std::size_t crossTallySize = counters.crossCounts.size();
  auto growCross = [&](std::size_t need) __attribute__((noinline)) {
    std::vector<std::int64_t>& tally = counters.crossCounts;
    tally.resize(std::max(need, 2 * tally.size()), 0);
    crossTally = tally.data();
    crossTallySize = tally.size();
  };
  auto crossAtoms = [&](U closes, U newX, std::int32_t sum, ClassState state, std::int32_t have,
                        std::int32_t last, std::size_t d) __attribute__((always_inline)) {
    const std::size_t from = static_cast<std::size_t>(state.order) * crossRows;
    if (__builtin_expect(from + 256 * crossRows > crossTallySize, 0))
      growCross(from + 256 * crossRows);
    std::int64_t* at = crossTally + from + static_cast<std::size_t>(have);
    const std::uint16_t* row = crossPairs + static_cast<std::size_t>(sum) * size;
    auto atom = [&](std::int32_t x, std::int64_t w) __attribute__((always_inline)) {
      std::size_t place = row[x];
      if constexpr (Layered) place += static_cast<std::size_t>(bitAt(newX, x)) * unitSize;
      at[place] += w;
    };
    if (__builtin_expect(state.order + crossLittleBound[sum] > littleCross, 0))
      raiseLittle(closes, sum, state, last, d);
    const std::int32_t first = lowestBit(closes);
    U rest = closes & (closes - 1);
    atom(first, weight);
    const bool second = rest != 0;
    atom(second ? lowestBit(rest) : first, second ? weight : 0);
    rest &= rest - 1;
    while (__builtin_expect(rest != 0, 0)) {
      atom(lowestBit(rest), weight);
      rest &= rest - 1;
    }
  };

  // The children (candidates c) of the node at depth d, whose atoms have
  // d + 2 terms.
  auto expand = [&](U c, std::int32_t sum, std::int32_t last, ClassState state, std::size_t d,
                    std::int32_t have) __attribute__((always_inline)) {
    const std::int32_t n = bitCount(c);
    nodes += static_cast<std::uint64_t>(n);
    // A child x holds one more distinct required element than its node when
    // x is required and not the node's last term; its atom one more again
    // when the closing element is required and not x.
    const U newX = Layered ? c & required & ~(last < 0 ? U{0} : U{1} << last) : U{0};
    if (d < countFrom) {
      ignored += static_cast<std::uint64_t>(n);
      if constexpr (Layered) {
        const std::int32_t more = bitCount(newX);
        ignoredLayers[have] += static_cast<std::uint64_t>((n - more) * weight);
        ignoredLayers[have + unit] += static_cast<std::uint64_t>(more * weight);
      }
      return;
    }
    U closes = c & loadBits<U>(closing + static_cast<std::size_t>(sum) * words);
    U newZ = U{0};
    U newXClosing = U{0};
    if constexpr (Layered) {
      newZ = closes & loadBits<U>(closingIntoRequired + static_cast<std::size_t>(sum) * words);
      newXClosing = closes & newX;
      std::int64_t* row = lengthCounts + static_cast<std::size_t>(have) * layerStride + d + 2;
      row[0] += weight * bitCount(closes & ~newXClosing & ~newZ);
      row[unitStride] += weight * bitCount(newXClosing ^ newZ);
      row[2 * unitStride] += weight * bitCount(newXClosing & newZ);
    } else {
      lengthCounts[d + 2] += bitCount(closes);
    }
    if constexpr (Indexed) {
      if (closes != 0) indexAtoms(closes, sum, last, d, have);
    }
    if constexpr (Cross) {
      if (closes != 0) crossAtoms(closes, newXClosing, sum, state, have, last, d);
    }
    if constexpr (Classes) {
      if (closes == 0) return;
      if (__builtin_expect(!classes.tracked(state), 0)) {
        // Past the cap the classes come from the terms of the path.
        while (closes != 0) {
          const std::int32_t x = lowestBit(closes);
          closes &= closes - 1;
          terms[d] = x;
          const std::int32_t z = negative[addElements<Cyclic>(*t_, size, sum, x)];
          if constexpr (Layered) classes.setLayer(atomLayer(have, last, x, z));
          classes.countTerms(terms, d, x, z, orderIndex);
        }
        return;
      }
      pending[pendingCount++] = Pending{closes, sum, last, state, have};
      if (pendingCount == pendingCap) classAtoms();
    }
  };
  // A node's children are taken one at a time from the set of those left
  // (`left`, in a register; in the node's frame once a child is pushed). A
  // child x has the candidates of its node from x on, less the translated
  // set and -x; a child without any is a leaf, counted by its node and left
  // at once, so that a leaf costs its translation and one test and writes
  // nothing. Whatever is given away is taken from the frames' sets, which
  // the loop reads back after it attends and whenever it returns to a
  // frame.
  // The children left at a frame: in the frame itself for sets of up to
  // 128 elements, beside the frames for wider ones. A task given away by a
  // count loop holds the children left from its first one on, in value
  // order, which are all of its node's candidates from there: a wider set
  // comes back from that element, as SearchTask keeps 128 bits.
  std::uint64_t* wideLeft = wideLeft_.data();
  auto keepLeft = [&](std::size_t at, U set) __attribute__((always_inline)) {
    if constexpr (IsWordBits<U>::value)
      storeBits(wideLeft + at * words, set);
    else
      frames[at].candidates = set;
  };
  auto leftAt = [&](std::size_t at) __attribute__((always_inline)) {
    if constexpr (IsWordBits<U>::value)
      return loadBits<U>(wideLeft + at * words);
    else
      return static_cast<U>(frames[at].candidates);
  };
  auto givenLeft = [&](U candidates) {
    if constexpr (IsWordBits<U>::value)
      return candidates & (~U{0} << task.firstCandidate);
    else
      return static_cast<U>(task.candidates);
  };
  Frame* f = &frames[d0];
  U excluded = loadBits<U>(bits + d0 * words);
  // The task's own node takes its children's candidates from all of its
  // own; it may visit only some of them, those its donor left or, for a
  // single task, one. Below it, the children left are the candidates left.
  U rootCandidates;
  U left;
  {
    const U after = f->last < 0 ? ~U{0} : ~U{0} << f->last;
    const U c = avail & ~excluded & after;
    rootCandidates = c;
    if (task.resume && !task.single) {
      left = d0 < deepBelow ? givenLeft(c) : U{0};
    } else {
      // The root: its own closing element would be zero, which is never
      // available. A single task expands one child of its node, which is
      // counted elsewhere.
      U mine = c;
      if (task.single) {
        mine &= U{1} << task.firstCandidate;
      } else {
        ++nodes;
        if (1 < lower) ++ignored;
      }
      const bool children = upper < 1 || static_cast<std::int64_t>(d0) + 2 <= upper;
      if (children) expand(mine, f->sum, f->last, f->classState, d0, f->requiredHave);
      left = children && d0 < deepBelow ? (task.single ? mine : c) : U{0};
    }
  }
  storeBits(baseSet_.data(), left);

  bool completed = true;
  std::size_t d = d0;
  std::int32_t fLast = f->last;
  std::int32_t fSum = f->sum;
  ClassState fState = f->classState;
  std::int32_t fHave = f->requiredHave;
  while (true) {
    if (__builtin_expect(left == 0, 0)) {
      if (d == d0) break;
      --d;
      f = &frames[d];
      left = leftAt(d);
      excluded = loadBits<U>(bits + d * words);
      fLast = f->last;
      fSum = f->sum;
      fState = f->classState;
      if constexpr (Layered) fHave = f->requiredHave;
      continue;
    }
    const std::int32_t x = lowestBit(left);
    const U fromX = __builtin_expect(d == d0, 0) ? rootCandidates & (~U{0} << x) : left;
    left &= left - 1;
    const std::int32_t y = Cyclic ? size - x : negative[x];
    const U own =
        excluded | translated<U, Cyclic>(translation, excluded, y, size, full) | (U{1} << y);
    const U kid = fromX & ~own;
    if (kid == 0) continue;
    const std::int32_t sum = addElements<Cyclic>(*t_, size, fSum, x);
    if constexpr (Indexed)
      atomIndex->addTerm(indexSums + d * indexWidth, indexSums + (d + 1) * indexWidth, x);
    ClassState state;
    // The path's terms matter to a donation and to classing from terms.
    if constexpr (Classes) {
      state = classes.next(moves, fState, x, x == fLast);
      terms[d] = x;
    } else if constexpr (Cross) {
      state = crossStep(fState, crossWeight[x]);
    }
    std::int32_t have = 0;
    // Without a branch, whose outcome is data (see the scan loop).
    if constexpr (Layered)
      have = fHave + unit * static_cast<std::int32_t>(bitAt(required, x) & (x != fLast));
    expand(kid, sum, x, state, d + 1, have);
    if (d + 1 >= deepBelow) continue;
    keepLeft(d, left);
    terms[d] = x;
    ++d;
    f = &frames[d];
    f->last = x;
    f->sum = sum;
    if constexpr (Classes || Cross) f->classState = state;
    storeBits(bits + d * words, own);
    excluded = own;
    left = kid;
    fLast = x;
    fSum = sum;
    fState = state;
    if constexpr (Layered) {
      f->requiredHave = have;
      fHave = have;
    }
    if (__builtin_expect(attention.load(std::memory_order_relaxed) != 0, 0)) {
      keepLeft(d, left);
      depth_ = d + 1;
      counters.nodes += nodes;
      nodes = 0;
      if (attend()) {
        completed = false;
        break;
      }
      left = leftAt(d);
    }
  }
  if constexpr (Classes) classAtoms();
  if constexpr (Cross) counters.littleCross = littleCross;
  for (std::size_t length = 0; length < foundBefore.size(); ++length)
    found += static_cast<std::uint64_t>(counters.lengthCounts[length] - foundBefore[length]);
  counters.nodes += nodes;
  counters.ignored += ignored;
  counters.found += found;
  return completed;
}

// The count loop is most of a research run's time, and most of its work is
// bit counting and variable shifts: on processors that have the instructions
// for them, a copy of it compiled for those runs instead.
template <typename U, bool Cyclic, CountedAs Counted, bool Layered, bool Indexed>
bool SearchWorker::countWord(SearchTask& task) {
  return countWordBody<U, Cyclic, Counted, Layered, Indexed>(task);
}

#if defined(__x86_64__)
template <typename U, bool Cyclic, CountedAs Counted, bool Layered, bool Indexed>
__attribute__((target("popcnt,bmi,bmi2"))) bool SearchWorker::countWordFast(SearchTask& task) {
  return countWordBody<U, Cyclic, Counted, Layered, Indexed>(task);
}
#else
template <typename U, bool Cyclic, CountedAs Counted, bool Layered, bool Indexed>
bool SearchWorker::countWordFast(SearchTask& task) {
  return countWordBody<U, Cyclic, Counted, Layered, Indexed>(task);
}
#endif

// One copy of the count loop per group kind, way of counting and layering,
// fast or portable: the table's entry i is the copy for cyclic i / (2 Ways),
// way i / 2 % Ways and layered i % 2, and from 4 Ways on the copies with
// the index, of cyclic groups only. Sets of WordBits count in two ways,
// lengths and classes (their cross numbers come from the order classes,
// see runSearch), the others in all three.
template <typename U, bool Fast, std::size_t Ways, std::size_t I>
constexpr SearchWorker::CountLoop SearchWorker::countLoop() {
  constexpr bool indexed = I >= 4 * Ways;
  constexpr std::size_t J = indexed ? I - 4 * Ways + 2 * Ways : I;
  constexpr bool cyclic = J / (2 * Ways) == 1;
  constexpr auto counted = static_cast<CountedAs>(J / 2 % Ways);
  constexpr bool layered = J % 2 == 1;
  if constexpr (Fast)
    return &SearchWorker::countWordFast<U, cyclic, counted, layered, indexed>;
  else
    return &SearchWorker::countWord<U, cyclic, counted, layered, indexed>;
}

template <typename U, bool Fast, std::size_t Ways, std::size_t... I>
constexpr std::array<SearchWorker::CountLoop, sizeof...(I)> SearchWorker::countLoops(
    std::index_sequence<I...>) {
  return {countLoop<U, Fast, Ways, I>()...};
}

template <typename U>
bool SearchWorker::countWordAs(SearchTask& task, bool cyclic, CountedAs counted, bool indexed) {
  constexpr std::size_t ways = IsWordBits<U>::value ? 2 : 3;
  static constexpr auto fast = countLoops<U, true, ways>(std::make_index_sequence<6 * ways>());
  static constexpr auto portable = countLoops<U, false, ways>(std::make_index_sequence<6 * ways>());
  // A group with the index is cyclic, its elements its residues, even
  // where its moduli are written with ones ("/G[1 12]").
  const std::size_t i = (indexed  ? 4 * ways
                         : cyclic ? 2 * ways
                                  : 0) +
                        static_cast<std::size_t>(counted) * 2 + (t_->requiredCount < 0 ? 1 : 0);
  return (this->*(shared_.fastCount ? fast : portable)[i])(task);
}

}  // namespace vandric
