// The search loops for groups of at most 128 elements, whose element sets are
// single integers of 64 or 128 bits.
#include <algorithm>

#include "search/bit_words.h"
#include "search/search_worker.h"

namespace vandric {

namespace {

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

}  // namespace

// Count only, no required elements and no order bounds: the children of a
// node are counted all at once when the node is expanded. A child x of the
// node with sum s closes exactly when its closing element z = -(s + x) is
// available and not below x: the prefix plus x is zero-sum free, so the only
// zero-sum subsequences of prefix + x + z contain z, and one that leaves out
// a term would make the left-out terms a zero-sum part of the prefix plus x.
// So the children that close are the candidates in the per-sum closing mask,
// and their number is one population count. Every child is a node; only those
// with candidates of their own are visited again, to expand them in turn,
// and a child whose children cannot have children (the length bound) is
// expanded in place without a frame.
//
// The counts do not depend on the element order: the nodes are the zero-sum
// free multisets of available elements within the length bound, and the atoms
// the zero-sum multisets that close them, however each is arranged. So the
// leading elements are ignored here and the sets are walked in value order.
template <typename U, bool Cyclic, bool Classes>
bool SearchWorker::countWord(SearchTask& task) {
  setUp(task);
  constexpr std::size_t words = sizeof(U) / 8;
  const std::size_t d0 = base_;
  const std::int64_t lower = t_.lowerBound;
  const std::int64_t upper = t_.upperBound;
  const std::int32_t size = t_.size;
  const std::int32_t* negative = t_.negative.data();
  const std::int32_t* orderIndex = t_.orderIndex.data();
  const std::uint64_t* closing = t_.closingByValue.data();
  const U avail = loadBits<U>(t_.segmentMask[0].data()) | loadBits<U>(t_.segmentMask[1].data());
  const U full = allBelow<U>(size);
  const SubsumTranslation& translation = shared_.translation;
  const std::atomic<std::uint32_t>& attention = shared_.attention;
  std::int64_t* lengthCounts = counters.lengthCounts.data();
  ClassStates& classes = counters.classes;
  Frame* frames = frames_.data();
  std::uint64_t* bits = bits_.data();
  std::int32_t* terms = terms_.data();
  std::uint64_t nodes = 0;
  std::uint64_t ignored = 0;
  std::uint64_t found = 0;

  // Children of a node at depth d reach the lower bound from d = countFrom
  // on, and may have children of their own while d < deepBelow.
  const auto countFrom = static_cast<std::size_t>(std::max<std::int64_t>(lower - 2, 0));
  const std::size_t deepBelow =
      upper < 1 ? ~std::size_t{0} : static_cast<std::size_t>(std::max<std::int64_t>(upper - 2, 0));
  auto deeper = [&](std::size_t d) { return d < deepBelow; };

  // The children (candidates c) of the node at depth d, whose atoms have
  // d + 2 terms.
  auto expand = [&](U c, std::int32_t sum, std::int32_t last, ClassState state,
                    std::size_t d) {
    const std::int32_t n = bitCount(c);
    nodes += static_cast<std::uint64_t>(n);
    if (d < countFrom) {
      ignored += static_cast<std::uint64_t>(n);
      return;
    }
    U closes = c & loadBits<U>(closing + static_cast<std::size_t>(sum) * words);
    const std::int32_t atoms = bitCount(closes);
    found += static_cast<std::uint64_t>(atoms);
    lengthCounts[d + 2] += atoms;
    if constexpr (Classes) {
      while (closes != 0) {
        const std::int32_t x = lowestBit(closes);
        closes &= closes - 1;
        const std::int32_t z = negative[addElements<Cyclic>(t_, size, sum, x)];
        const ClassState child = classes.next(state, orderIndex[x], x == last);
        if (!classes.count(classes.next(child, orderIndex[z], z == x))) {
          terms[d] = x;
          classes.countTerms(terms, d, x, z, orderIndex);
        }
      }
    }
  };
  // Whether the children of a node at depth d may have children.


  Frame* f = &frames[d0];
  U cand;
  if (task.resume) {
    cand = static_cast<U>(f->candidates);
  } else {
    // The root: its own closing element would be zero, which is never
    // available.
    ++nodes;
    if (1 < lower) ++ignored;
    cand = 0;
    if (upper < 1 || static_cast<std::int64_t>(d0) + 2 <= upper) {
      cand = avail & ~loadBits<U>(bits + d0 * words);
      expand(cand, f->sum, f->last, f->classState, d0);
      if (!deeper(d0)) cand = 0;
    }
  }

  bool completed = true;
  std::size_t d = d0;
  U excluded = loadBits<U>(bits + d0 * words);
  std::int32_t fLast = f->last;
  std::int32_t fSum = f->sum;
  ClassState fState = f->classState;
  while (true) {
    if (__builtin_expect(cand == 0, 0)) {
      if (d == d0) break;
      --d;
      f = &frames[d];
      cand = static_cast<U>(f->candidates);
      excluded = loadBits<U>(bits + d * words);
      fLast = f->last;
      fSum = f->sum;
      fState = f->classState;
      continue;
    }
    // The child's candidates are the node's from x on, less what appending x
    // excludes. Most children have none and cost only this.
    const std::int32_t x = lowestBit(cand);
    const std::int32_t y = Cyclic ? size - x : negative[x];
    const U own = translated<U, Cyclic>(translation, excluded, y, size, full) | (U{1} << y);
    const U childCand = cand & ~own;
    cand &= cand - 1;
    if (childCand == 0) continue;

    const std::int32_t sum = addElements<Cyclic>(t_, size, fSum, x);
    ClassState state;
    if constexpr (Classes) state = classes.next(fState, orderIndex[x], x == fLast);
    terms[d] = x;
    if (!deeper(d + 1)) {
      expand(childCand, sum, x, state, d + 1);
      continue;
    }
    f->candidates = cand;
    ++d;
    f = &frames[d];
    f->last = x;
    f->sum = sum;
    f->classState = state;
    excluded |= own;
    storeBits(bits + d * words, excluded);
    fLast = x;
    fSum = sum;
    fState = state;
    expand(childCand, sum, x, state, d);
    cand = childCand;
    if (__builtin_expect(attention.load(std::memory_order_relaxed) != 0, 0)) {
      f->candidates = cand;
      depth_ = d + 1;
      const bool stop = attend();
      cand = static_cast<U>(f->candidates);
      if (stop) {
        completed = false;
        break;
      }
    }
  }
  counters.nodes += nodes;
  counters.ignored += ignored;
  counters.found += found;
  return completed;
}

// The search in the element order, one child at a time: for the sequence
// lines, which must come out in depth-first order, and for required elements
// and order bounds, which the count path leaves out. A node's candidates are
// formed once, when the node is entered; a child without candidates is a
// leaf and never becomes the current frame.
template <typename U, bool Cyclic>
bool SearchWorker::orderedWord(SearchTask& task) {
  setUp(task);
  constexpr std::size_t words = sizeof(U) / 8;
  const std::size_t d0 = base_;
  const std::int64_t lower = t_.lowerBound;
  const std::int64_t upper = t_.upperBound;
  const std::int32_t size = t_.size;
  const std::int32_t* negative = t_.negative.data();
  const std::uint8_t* required = t_.required.data();
  const std::int32_t* bound = t_.bound.data();
  const std::int32_t* orderIndex = t_.orderIndex.data();
  const std::int32_t requiredCount = t_.requiredCount;
  const std::uint64_t* atOrAfter = t_.atOrAfter.data();
  const U leading = loadBits<U>(t_.segmentMask[0].data());
  const U avail = leading | loadBits<U>(t_.segmentMask[1].data());
  const U full = allBelow<U>(size);
  const SubsumTranslation& translation = shared_.translation;
  const std::atomic<std::uint32_t>& attention = shared_.attention;
  const bool classesOn = shared_.orderClasses || shared_.multiplicityClasses;
  const bool lines = shared_.lines;
  std::int64_t* lengthCounts = counters.lengthCounts.data();
  ClassStates& classes = counters.classes;
  Frame* frames = frames_.data();
  std::uint64_t* bits = bits_.data();
  std::int32_t* terms = terms_.data();
  std::uint64_t nodes = 0;
  std::uint64_t ignored = 0;
  std::uint64_t found = 0;

  Frame* f = &frames[d0];
  U cand;
  if (task.resume) {
    cand = static_cast<U>(f->candidates);
  } else {
    ++nodes;
    if (1 < lower) ++ignored;
    cand = upper == 1 ? U{0} : avail & ~loadBits<U>(bits + d0 * words);
  }

  bool completed = true;
  std::size_t d = d0;
  U excluded = loadBits<U>(bits + d0 * words);
  std::int32_t fLast = f->last;
  std::int32_t fRun = f->run;
  std::int32_t fSum = f->sum;
  std::int32_t fRequired = f->requiredHave;
  ClassState fState = f->classState;
  while (true) {
    if (__builtin_expect(cand == 0, 0)) {
      if (d == d0) break;
      --d;
      f = &frames[d];
      cand = static_cast<U>(f->candidates);
      excluded = loadBits<U>(bits + d * words);
      fLast = f->last;
      fRun = f->run;
      fSum = f->sum;
      fRequired = f->requiredHave;
      fState = f->classState;
      continue;
    }
    // Leading elements come first in the element order.
    const U first = cand & leading;
    const std::int32_t x = lowestBit(first != 0 ? first : cand);
    cand &= ~(U{1} << x);
    const std::size_t k = d + 1;
    const bool repeat = x == fLast;
    const std::int32_t run = repeat ? fRun + 1 : 1;
    const std::int32_t sum = addElements<Cyclic>(t_, size, fSum, x);
    const std::int32_t requiredHave = fRequired + (required[x] && !repeat);
    const bool excludeLast = bound[x] > 0 && run == bound[x];
    const U after = loadBits<U>(atOrAfter + static_cast<std::size_t>(x) * words);
    ++nodes;
    bool closes = false;
    std::int32_t z = 0;
    if (static_cast<std::int64_t>(k) + 1 < lower) {
      ++ignored;
    } else {
      // The closing element is exempt from the order bounds.
      z = negative[sum];
      closes = (((avail & after) >> z) & 1) != 0 &&
               requiredHave + (required[z] && z != x) == requiredCount;
    }
    U own = 0;
    U childCand = 0;
    if (upper < 1 || static_cast<std::int64_t>(k) + 1 < upper) {
      const std::int32_t y = negative[x];
      own = excluded | translated<U, Cyclic>(translation, excluded, y, size, full) | (U{1} << y);
      childCand = avail & ~own & after;
      if (excludeLast) childCand &= ~(U{1} << x);
    }
    if (!closes && childCand == 0) continue;
    const ClassState state = classesOn ? classes.next(fState, orderIndex[x], repeat) : ClassState{};
    terms[d] = x;
    if (closes) {
      ++found;
      ++lengthCounts[k + 1];
      const ClassState atom = classesOn ? classes.next(state, orderIndex[z], z == x) : ClassState{};
      if (classesOn) countClass(k, z, atom);
      if (lines) recordLine(k, z, atom);
    }
    if (childCand == 0) continue;
    Frame& c = frames[k];
    c.last = x;
    c.run = run;
    c.sum = sum;
    c.requiredHave = requiredHave;
    c.excludeLast = excludeLast;
    c.classState = state;
    pushText(d, x);
    f->candidates = cand;
    storeBits(bits + k * words, own);
    d = k;
    f = &c;
    cand = childCand;
    excluded = own;
    fLast = x;
    fRun = run;
    fSum = sum;
    fRequired = requiredHave;
    fState = state;
    if (__builtin_expect(attention.load(std::memory_order_relaxed) != 0, 0)) {
      f->candidates = cand;
      depth_ = d + 1;
      const bool stop = attend();
      cand = static_cast<U>(f->candidates);
      if (stop) {
        publishOnStop();
        completed = false;
        break;
      }
    }
  }
  counters.nodes += nodes;
  counters.ignored += ignored;
  counters.found += found;
  return completed;
}

template bool SearchWorker::countWord<std::uint64_t, true, false>(SearchTask&);
template bool SearchWorker::countWord<std::uint64_t, true, true>(SearchTask&);
template bool SearchWorker::countWord<std::uint64_t, false, false>(SearchTask&);
template bool SearchWorker::countWord<std::uint64_t, false, true>(SearchTask&);
template bool SearchWorker::countWord<unsigned __int128, true, false>(SearchTask&);
template bool SearchWorker::countWord<unsigned __int128, true, true>(SearchTask&);
template bool SearchWorker::countWord<unsigned __int128, false, false>(SearchTask&);
template bool SearchWorker::countWord<unsigned __int128, false, true>(SearchTask&);
template bool SearchWorker::orderedWord<std::uint64_t, true>(SearchTask&);
template bool SearchWorker::orderedWord<std::uint64_t, false>(SearchTask&);
template bool SearchWorker::orderedWord<unsigned __int128, true>(SearchTask&);
template bool SearchWorker::orderedWord<unsigned __int128, false>(SearchTask&);

}  // namespace vandric
