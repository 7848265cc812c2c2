// The search loop for groups of more than 128 elements, whose element sets
// span several words.
#include "engine/scan_candidates.h"
#include "engine/search_worker.h"

namespace vandric {

// A node at depth d (prefix of d terms) is entered once: it counts itself as
// ignored when too short to close, closes its prefix, stops at the upper
// bound, and otherwise builds its excluded set from its parent's in one
// translation, only when it is going to be extended. Its candidates are
// scanned from that set as they are needed, so later siblings cost nothing
// until they are reached.
//
// The tables are read through local pointers so that they stay in registers
// across the frame stores; class counting and line building (Extras) are the
// only parts that leave this function.
template <bool Extras>
bool SearchWorker::orderedScan(SearchTask& task) {
  setUp(task);
  const std::size_t d0 = base_;
  const std::int64_t lower = t_->lowerBound;
  const std::int64_t upper = t_->upperBound;
  const std::size_t words = words_;
  const std::int32_t* negative = t_->negative.data();
  const std::int32_t* rank = t_->rank.data();
  const std::uint8_t* available = t_->available.data();
  const std::uint8_t* required = t_->required.data();
  const std::int32_t* bound = t_->bound.data();
  const std::uint8_t* leading = t_->leading.data();
  const std::int32_t requiredCount = t_->requiredCount;
  const std::uint64_t* masks[2] = {t_->segmentMask[0].data(), t_->segmentMask[1].data()};
  const SubsumTranslation& translation = shared_.translation;
  const std::atomic<std::uint32_t>& attention = shared_.attention;
  const bool classesOn = shared_.orderClasses || shared_.multiplicityClasses;
  ClassStates& classes = counters.classes;
  std::int64_t* lengthCounts = counters.lengthCounts.data();
  // Counting by orbits: every atom counts, in the row of its distinct
  // required elements.
  const bool layered = requiredCount < 0;
  const std::size_t layerStride = counters.layerStride;
  std::uint64_t* ignoredLayers = counters.ignoredLayers.data();
  const std::int32_t unit = t_->layerUnit;
  const std::int64_t weight = weight_;
  std::uint64_t nodes = 0;
  std::uint64_t ignored = 0;
  std::uint64_t found = 0;
  // With the index, each frame's sums over the units (see CyclicIndex): an
  // atom found on entering a node takes its index from the node's.
  const CyclicIndex* atomIndex = shared_.index;

  auto enter = [&](std::size_t d) {
    Frame& f = frames_[d];
    const auto k = static_cast<std::int64_t>(d);
    // The node's sums, from its parent's, only for a node that closes or
    // goes on: most nodes near the length bound do neither.
    bool summed = d <= d0 || atomIndex == nullptr;
    auto sums = [&]() {
      if (!summed) atomIndex->addTerm(sumsAt(d - 1), sumsAt(d), f.last);
      summed = true;
      return sumsAt(d);
    };
    if (k + 1 < lower) {
      ++ignored;
      if (layered) ignoredLayers[f.requiredHave] += static_cast<std::uint64_t>(weight);
    } else if (d > 0) {
      const std::int32_t z = negative[f.sum];
      // Without a branch: whether z is a new required element is data, not
      // a pattern, and a branch on it is mispredicted at every other node.
      const std::int32_t have =
          f.requiredHave + unit * static_cast<std::int32_t>((required[z] != 0) & (z != f.last));
      // Only the nondecreasing arrangement is recorded, and the closing
      // element is exempt from the order bounds.
      if (rank[z] >= rank[f.last] && available[z] && (have == requiredCount || layered)) {
        ++found;
        const std::size_t at = static_cast<std::size_t>(have) * layerStride + d + 1;
        lengthCounts[at] += layered ? weight : 1;
        std::int32_t index = 0;
        if (atomIndex != nullptr) {
          index = atomIndex->closingIndex(sums(), -1, k, indexHint_);
          counters.countIndex(index, at, layered ? weight : 1);
        }
        if constexpr (Extras) {
          const ClassState atom =
              classesOn ? classes.next(f.classState, z, z == f.last) : ClassState{};
          if (layered) classes.setLayer(static_cast<std::uint32_t>(have));
          if (classesOn) countClass(d, z, atom);
          if (shared_.lines) recordLine(d, z, atom, index);
        }
      }
    }
    if (upper >= 1 && k == upper - 1) {
      f.segment = 2;
      return;
    }
    if (!summed) sums();
    if (d > d0) {
      const std::uint64_t* parent = bitsAt(d - 1);
      std::uint64_t* own = bitsAt(d);
      const std::int32_t y = negative[f.last];
      translation.translate(parent, y, own, scratch_.data());
      for (std::size_t w = 0; w < words; ++w) own[w] |= parent[w];
      own[y >> 6] |= std::uint64_t{1} << (y & 63);
    }
    if (f.last < 0) {
      f.segment = 0;
      f.cursor = 0;
    } else {
      f.segment = leading[f.last] ? 0 : 1;
      f.cursor = f.last;
    }
  };

  bool completed = true;
  if (!task.resume) {
    ++nodes;
    enter(d0);
  }
  // The children of the task's node, for the progress estimate, where the
  // progress is watched: a single task has the first of them only.
  if (shared_.progress != nullptr) {
    Frame probe = frames_[d0];
    if (task.single) {
      std::fill(baseSet_.begin(), baseSet_.end(), 0);
      const std::int32_t first = scanCandidate(probe, masks, bitsAt(d0), words);
      if (first >= 0) baseSet_[first >> 6] = std::uint64_t{1} << (first & 63);
    } else {
      scanRemaining(masks, bitsAt(d0), words, probe.segment, probe.cursor, probe.last,
                    probe.excludeLast, baseSet_.data());
    }
  }
  std::size_t d = d0;
  while (true) {
    const std::int32_t x = scanCandidate(frames_[d], masks, bitsAt(d), words);
    if (x < 0) {
      if (d == d0) break;
      --d;
      continue;
    }
    const std::int32_t takenFrom = frames_[d].segment;
    if (task.single && d == d0) frames_[d].segment = 2;
    reserveDepth(d + 2);
    {
      const Frame& p = frames_[d];
      Frame& c = frames_[d + 1];
      terms_[d] = x;
      const bool repeat = x == p.last;
      c.last = x;
      c.sum = t_->add(p.sum, x);
      const ChildStep step = childStep(repeat, p.run, p.requiredHave, x, required, bound, unit);
      c.run = step.run;
      c.requiredHave = step.requiredHave;
      c.excludeLast = step.excludeLast;
      if constexpr (Extras) {
        c.classState = classesOn ? classes.next(p.classState, x, repeat) : ClassState{};
        pushText(d, x);
      }
    }
    ++d;
    ++nodes;
    if (attention.load(std::memory_order_relaxed) != 0) {
      // A pause takes the rest of the task from the frames' scan states, so
      // the node just pushed, not yet entered, goes back to its parent's
      // scan first.
      const bool handBack = (attention.load(std::memory_order_relaxed) & pauseNow) != 0;
      if (handBack) {
        --d;
        --nodes;
        frames_[d].segment = takenFrom;
        frames_[d].cursor = x;
      }
      depth_ = handBack ? d + 1 : d;
      childPending_ = !handBack;
      counters.nodes += nodes;
      nodes = 0;
      if (attend()) {
        publishOnStop();
        completed = false;
        break;
      }
      if (handBack) continue;
    }
    enter(d);
  }
  counters.nodes += nodes;
  counters.ignored += ignored;
  counters.found += found;
  return completed;
}

template bool SearchWorker::orderedScan<true>(SearchTask&);
template bool SearchWorker::orderedScan<false>(SearchTask&);

}  // namespace vandric
