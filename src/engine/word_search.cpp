// The loops over groups of at most 128 elements, whose element sets are
// single integers of 64 or 128 bits: the ordered word loop, and the copies
// of the count loop (count_loop.h) for these widths.
#include <algorithm>

#include "engine/count_loop.h"

namespace vandric {

bool fastCountInstructions() {
#if defined(__x86_64__)
  static const bool supported = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("bmi2");
  return supported;
#else
  return false;
#endif
}

// The search in the element order, one child at a time: for the sequence
// lines, which must come out in depth-first order, and for required elements
// and order bounds, which the count path leaves out. A node's candidates are
// formed once, when the node is entered; a child without candidates is a
// leaf and never becomes the current frame. `Plain` runs, with no leading
// element, required element or order bound (the lines of a whole
// enumeration), walk the sets in value order and skip the restrictions.
template <typename U, bool Cyclic, bool Plain>
bool SearchWorker::orderedWord(SearchTask& task) {
  setUp(task);
  constexpr std::size_t words = sizeof(U) / 8;
  const std::size_t d0 = base_;
  const std::int64_t lower = t_->lowerBound;
  const std::int64_t upper = t_->upperBound;
  const std::int32_t size = t_->size;
  const std::int32_t* negative = t_->negative.data();
  const std::uint8_t* required = t_->required.data();
  const std::int32_t* bound = t_->bound.data();
  const std::int32_t requiredCount = t_->requiredCount;
  const std::uint64_t* atOrAfter = t_->atOrAfter.data();
  const U leading = loadBits<U>(t_->segmentMask[0].data());
  const U avail = leading | loadBits<U>(t_->segmentMask[1].data());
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
  // With the index, each frame's sums over the units (see CyclicIndex).
  const CyclicIndex* atomIndex = shared_.index;

  Frame* f = &frames[d0];
  U cand;
  if (task.resume) {
    cand = static_cast<U>(f->candidates);
  } else {
    ++nodes;
    if (1 < lower) ++ignored;
    cand = upper == 1 ? U{0} : avail & ~loadBits<U>(bits + d0 * words);
  }
  storeBits(baseSet_.data(), cand);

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
    std::int32_t x;
    U after;
    if constexpr (Plain) {
      x = lowestBit(cand);
      cand &= cand - 1;
      after = ~U{0} << x;
    } else {
      // Leading elements come first in the element order.
      const U first = cand & leading;
      x = lowestBit(first != 0 ? first : cand);
      cand &= ~(U{1} << x);
      after = loadBits<U>(atOrAfter + static_cast<std::size_t>(x) * words);
    }
    const std::size_t k = d + 1;
    const bool repeat = x == fLast;
    // Required elements count in ones: this loop never counts by orbits.
    const auto [run, requiredHave, excludeLast] =
        childStep<!Plain>(repeat, fRun, fRequired, x, required, bound, 1);
    const std::int32_t sum = addElements<Cyclic>(*t_, size, fSum, x);
    ++nodes;
    bool closes = false;
    std::int32_t z = 0;
    if (static_cast<std::int64_t>(k) + 1 < lower) {
      ++ignored;
    } else {
      // The closing element is exempt from the order bounds.
      z = negative[sum];
      if constexpr (Plain)
        closes = z >= x && ((avail >> z) & 1) != 0;
      else
        closes = (((avail & after) >> z) & 1) != 0 &&
                 requiredHave + (required[z] && z != x) == requiredCount;
    }
    U own = 0;
    U childCand = 0;
    if (upper < 1 || static_cast<std::int64_t>(k) + 1 < upper) {
      const std::int32_t y = negative[x];
      own = excluded | translated<U, Cyclic>(translation, excluded, y, size, full) | (U{1} << y);
      childCand = avail & ~own & after;
      if (!Plain && excludeLast) childCand &= ~(U{1} << x);
    }
    if (!closes && childCand == 0) continue;
    const ClassState state = classesOn ? classes.next(fState, x, repeat) : ClassState{};
    terms[d] = x;
    if (closes) {
      ++found;
      ++lengthCounts[k + 1];
      std::int32_t index = 0;
      if (atomIndex != nullptr) {
        index = atomIndex->closingIndex(sumsAt(d), x, static_cast<std::int64_t>(d), indexHint_);
        counters.countIndex(index, k + 1, 1);
      }
      const ClassState atom = classesOn ? classes.next(state, z, z == x) : ClassState{};
      if (classesOn) countClass(k, z, atom);
      if (lines) recordLine(k, z, atom, index);
    }
    if (childCand == 0) continue;
    if (atomIndex != nullptr) atomIndex->addTerm(sumsAt(d), sumsAt(k), x);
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
      counters.nodes += nodes;
      nodes = 0;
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

template bool SearchWorker::countWordAs<std::uint64_t>(SearchTask&, bool, CountedAs, bool);
template bool SearchWorker::countWordAs<unsigned __int128>(SearchTask&, bool, CountedAs, bool);

template bool SearchWorker::orderedWord<std::uint64_t, true, true>(SearchTask&);
template bool SearchWorker::orderedWord<std::uint64_t, true, false>(SearchTask&);
template bool SearchWorker::orderedWord<std::uint64_t, false, true>(SearchTask&);
template bool SearchWorker::orderedWord<std::uint64_t, false, false>(SearchTask&);
template bool SearchWorker::orderedWord<unsigned __int128, true, true>(SearchTask&);
template bool SearchWorker::orderedWord<unsigned __int128, true, false>(SearchTask&);
template bool SearchWorker::orderedWord<unsigned __int128, false, true>(SearchTask&);
template bool SearchWorker::orderedWord<unsigned __int128, false, false>(SearchTask&);

}  // namespace vandric
