#include "engine/search_worker.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/bit_words.h"
#include "engine/layer_parts.h"
#include "engine/scan_candidates.h"
#include "engine/search_progress.h"
#include "engine/work_queue.h"
#include "output/ordered_output.h"

namespace vandric {

SearchWorker::SearchWorker(SearchShared& shared, std::size_t slot)
    : counters(shared),
      shared_(shared),
      t_(&shared.tables),
      words_(static_cast<std::size_t>(shared.tables.words)),
      slot_(slot) {
  const std::size_t rowLength = SearchCounters::rowLength(*t_);
  const std::size_t rows = SearchCounters::rows(shared.countLayers);
  counters.lengthCounts.assign(rows * rowLength, 0);
  counters.classes.setOwnBound(shared.classCountBound);
  if (shared.countLayers > 1) {
    counters.layerStride = rowLength;
    counters.ignoredLayers.assign(rows, 0);
    counters.classes.setLayers(shared.countLayers);
  }
  if (shared.crossTally) {
    counters.crossRows = shared.tables.crossRows;
    counters.crossCounts.assign(counters.crossRows * 64, 0);
  }
  if (shared.index != nullptr) {
    counters.indexStride = counters.lengthCounts.size();
    indexWidth_ = shared.index->width();
    openUnits_.assign(indexWidth_ + 1, 0);
  }
  scratch_.assign(2 * words_ + 2, 0);
  baseSet_.assign(words_, 0);
  // Small groups get every frame they can ever need up front, so the hot
  // loops never check for room.
  reserveDepth(words_ <= 2 || shared.path == SearchPath::countMulti
                   ? shared.deepest + 2
                   : std::min<std::size_t>(64, shared.deepest + 2));
}

std::size_t SearchWorker::frameBytes(std::size_t words) {
  // The count loop's wider sets keep the children left beside the frame.
  return sizeof(Frame) + (words > 2 && words <= mostCountWords ? 2 : 1) * words * 8 +
         sizeof(std::int32_t);
}

// Frames grow with the depth actually reached, never past the deepest node
// the search can have (two more for the child being pushed and the root).
// Each frame carries a bitset of |G| bits; the run has checked before it
// started that the deepest path fits the thread's budget, which stays a
// safety net here.
void SearchWorker::growFrames(std::size_t depth) {
  const std::size_t bytesPerFrame = frameBytes(words_);
  std::size_t limit =
      shared_.frameBudget != 0 ? shared_.frameBudget / bytesPerFrame : ~std::size_t{0};
  limit = std::min(limit, shared_.deepest + 2);
  if (depth > limit) throw std::bad_alloc();
  const std::size_t want = std::min(std::max(depth, frames_.size() * 2), limit);
  frames_.resize(want);
  bits_.resize(want * words_);
  if (shared_.path == SearchPath::countMulti) wideLeft_.resize(want * words_);
  terms_.resize(want);
  indexSums_.resize(want * indexWidth_);
}

// The whole push of child d+1 of the node at depth d, for rebuilding a
// task's prefix; the loops inline the parts they need.
void SearchWorker::push(std::size_t d, std::int32_t x) {
  reserveDepth(d + 2);
  const Frame& p = frames_[d];
  Frame& c = frames_[d + 1];
  terms_[d] = x;
  const bool repeat = x == p.last;
  const ChildStep step = childStep(repeat, p.run, p.requiredHave, x, t_->required.data(),
                                   t_->bound.data(), t_->layerUnit);
  c.last = x;
  c.run = step.run;
  c.sum = t_->add(p.sum, x);
  c.requiredHave = step.requiredHave;
  c.excludeLast = step.excludeLast;
  c.classState = shared_.crossTally ? crossStep(p.classState, t_->crossWeight[x])
                                    : counters.classes.next(p.classState, x, repeat);
  if (shared_.index != nullptr) shared_.index->addTerm(sumsAt(d), sumsAt(d + 1), x);
  pushText(d, x);
}

bool SearchWorker::attend() {
  const std::uint32_t a = shared_.attention.load(std::memory_order_acquire);
  if (a & stopNow) return true;
  if ((a & pauseNow) && shared_.queue != nullptr) shared_.queue->surrender(*this);
  if ((a & wantFlush) && shared_.output != nullptr && shared_.output->isHead(segment_)) {
    shared_.attention.fetch_and(~std::uint32_t{wantFlush}, std::memory_order_relaxed);
    if (!chunk_.empty()) shared_.output->publish(segment_, chunk_);
  }
  // A thread with nothing to give away waits a while before it looks again,
  // so that near the end of the search, when idle threads keep asking, the
  // busy ones do not queue up on the lock at every node.
  if ((a & wantWork) && shared_.queue != nullptr) {
    if (offerBackoff_ > 0)
      --offerBackoff_;
    else if (!shared_.queue->offer(*this))
      offerBackoff_ = 4096;
  }
  if ((a & wantProgress) && shared_.progress != nullptr) answerProgress();
  return false;
}

void SearchWorker::answerProgress() {
  SearchProgress& progress = *shared_.progress;
  const std::uint32_t request = progress.request();
  if (request == answered_) return;
  answered_ = request;
  atomsRequest_ = request;
  publishProgress(true, true);
  progress.answered();
}

void SearchWorker::publishProgress(bool midTask, bool withAtoms) {
  SearchProgress::Slot& slot = shared_.progress->slot(slot_);
  slot.nodes.store(counters.nodes, std::memory_order_relaxed);
  const double running = midTask ? std::max(taskShareDone() - givenAway_, 0.0) : 0.0;
  slot.done.store(shareDone_ + running, std::memory_order_relaxed);
  if (withAtoms) slot.atoms.store(atomsSoFar(), std::memory_order_relaxed);
}

double SearchWorker::atomsSoFar() const {
  const std::vector<std::int64_t>& rows = counters.lengthCounts;
  const std::size_t stride = counters.layerStride;
  if (stride == 0) {
    std::int64_t atoms = 0;
    for (std::int64_t c : rows) atoms += c;
    return static_cast<double>(atoms);
  }
  // Layer L = k * split + j: a count is |O| |P| M for a count M of atoms
  // with their r and q, which stand for k j of them.
  const std::size_t split = shared_.layerSplit;
  double atoms = 0;
  for (std::size_t i = stride; i < rows.size(); ++i) {
    const auto [k, j] = layerParts(i / stride, split);
    if (rows[i] != 0 && k > 0) atoms += static_cast<double>(rows[i]) / static_cast<double>(k * j);
  }
  return atoms;
}

double SearchWorker::childWeight(std::int64_t candidates, std::int64_t excluded, bool repeat,
                                 std::size_t d) const {
  // The child, at depth d + 1, can take upperBound - d - 2 more terms.
  const double room =
      t_->upperBound >= 1 ? static_cast<double>(t_->upperBound) - static_cast<double>(d) - 2 : 1e9;
  // A child of the root excludes one element; each doubling of what a
  // child excludes takes a term off what it can still grow by.
  const double free =
      std::max(0.5, shared_.growth + 1 - std::log2(static_cast<double>(excluded) + 1));
  const double growth = std::clamp(room, 0.0, free);
  // lgamma_r, as lgamma sets a global that the threads would share.
  auto logGamma = [](double x) {
    int sign = 0;
    return ::lgamma_r(x, &sign);
  };
  const double n = static_cast<double>(candidates);
  const double weight = std::exp(logGamma(n + growth + 1) - logGamma(growth + 1) - logGamma(n + 1));
  return repeat ? 2.5 * weight : weight;
}

void SearchWorker::levelWeights(std::size_t d, bool underWay, double& total, double& notBegun,
                                double& current) {
  total = notBegun = current = 0;
  const Frame& f = frames_[d];
  const std::int32_t going = underWay ? terms_[d] : -1;
  if (weighScratch_.size() < 6 * words_ + 2) weighScratch_.assign(6 * words_ + 2, 0);
  std::uint64_t* all = weighScratch_.data();
  std::uint64_t* left = all + words_;
  std::uint64_t* own = left + words_;
  std::uint64_t* moved = own + words_;
  std::uint64_t* scratch = moved + words_;
  const std::uint64_t* masks[2] = {t_->segmentMask[0].data(), t_->segmentMask[1].data()};
  const std::uint64_t* excluded = bitsAt(d);
  // The children not yet begun are `left`; every child counts in `total`.
  auto addChild = [&](std::int32_t x, double weight) {
    total += weight;
    if ((left[x >> 6] >> (x & 63)) & 1)
      notBegun += weight;
    else if (x == going)
      current = weight;
  };
  // The excluded set of child x, into `own`: the node's, translated by -x,
  // and -x.
  auto childExcluded = [&](std::int32_t x) {
    const std::int32_t y = t_->negative[x];
    shared_.translation.translate(excluded, y, moved, scratch);
    for (std::size_t v = 0; v < words_; ++v) own[v] = excluded[v] | moved[v];
    own[y >> 6] |= std::uint64_t{1} << (y & 63);
  };
  if (isCountPath(shared_.path))
    countLeft(d, left);
  else if (shared_.path != SearchPath::orderedScan)
    for (std::size_t w = 0; w < words_; ++w)
      left[w] = static_cast<std::uint64_t>(f.candidates >> (64 * w));
  if (isCountPath(shared_.path)) {
    // The count paths walk the sets in value order: a node's candidates
    // are the available elements from its last term on that its negated
    // subsums leave, and its children those, or for the task's own node
    // the ones it was given. A child weighs by the candidates it has from
    // its term on; a leaf has none and weighs nothing, as it costs its
    // node one test.
    // The bits of word w that stand for elements from `first` on.
    auto fromOn = [](std::int32_t first, std::size_t w) {
      const std::int32_t from = first - static_cast<std::int32_t>(w * 64);
      return from <= 0 ? ~std::uint64_t{0} : from >= 64 ? 0 : ~std::uint64_t{0} << from;
    };
    std::uint64_t* candidates = all;
    for (std::size_t w = 0; w < words_; ++w)
      candidates[w] = (masks[0][w] | masks[1][w]) & ~excluded[w] & fromOn(f.last, w);
    const std::uint64_t* children = d == base_ ? baseSet_.data() : candidates;
    for (std::size_t w = 0; w < words_; ++w) {
      for (std::uint64_t m = children[w]; m != 0; m &= m - 1) {
        const auto x = static_cast<std::int32_t>(w * 64) + __builtin_ctzll(m);
        childExcluded(x);
        std::int64_t c = 0;
        for (std::size_t v = 0; v < words_; ++v)
          c += __builtin_popcountll(candidates[v] & fromOn(x, v) & ~own[v]);
        if (c != 0) addChild(x, childWeight(c, excludedCount(own), x == f.last, d));
      }
    }
    return;
  }
  // Word and scan paths: the children are the node's candidates when it
  // was entered, those at or after its last term in the element order; the
  // ones not yet begun are what its scan has still to give.
  std::int64_t count = 0;
  if (d == base_) {
    std::copy(baseSet_.begin(), baseSet_.end(), all);
    for (std::size_t w = 0; w < words_; ++w) count += __builtin_popcountll(all[w]);
  } else if (t_->upperBound < 1 || static_cast<std::int64_t>(d) + 1 < t_->upperBound) {
    const std::int32_t segment = f.last < 0 || t_->leading[f.last] ? 0 : 1;
    count = scanRemaining(masks, excluded, words_, segment, std::max(f.last, 0), f.last,
                          f.excludeLast, all);
  }
  if (shared_.path == SearchPath::orderedScan)
    scanRemaining(masks, excluded, words_, f.segment, f.cursor, f.last, f.excludeLast, left);
  // A child has candidates of its own when it can still be extended short
  // of the length bound. Over large groups weighing every child of a level
  // would cost more than the estimate is worth: they weigh alike there.
  const bool grows = t_->upperBound < 1 || static_cast<std::int64_t>(d) + 2 < t_->upperBound;
  const bool weigh = grows && static_cast<std::size_t>(count) * words_ <= (std::size_t{1} << 16);
  for (std::size_t w = 0; w < words_; ++w) {
    for (std::uint64_t m = all[w]; m != 0; m &= m - 1) {
      const auto x = static_cast<std::int32_t>(w * 64) + __builtin_ctzll(m);
      double weight = 1;
      if (weigh) {
        // The child's candidates: those at or after x that are not
        // excluded once x is appended.
        childExcluded(x);
        const std::int32_t run = x == f.last ? f.run + 1 : 1;
        const bool excludeLast = t_->bound[x] > 0 && run == t_->bound[x];
        weight = childWeight(
            scanRemaining(masks, own, words_, t_->leading[x] ? 0 : 1, x, x, excludeLast, moved),
            excludedCount(own), x == f.last, d);
      }
      addChild(x, weight);
    }
  }
}

bool SearchWorker::countLeft(std::size_t d, std::uint64_t* out) const {
  std::uint64_t any = 0;
  for (std::size_t w = 0; w < words_; ++w) {
    out[w] = words_ > 2 ? wideLeft_[d * words_ + w]
                        : static_cast<std::uint64_t>(frames_[d].candidates >> (64 * w));
    any |= out[w];
  }
  return any != 0;
}

double SearchWorker::taskShareDone() {
  double nodeShare = taskShare_;
  double done = 0;
  for (std::size_t d = base_; d < depth_; ++d) {
    const bool underWay = d + 1 < depth_ || childPending_;
    double total = 0;
    double notBegun = 0;
    double current = 0;
    levelWeights(d, underWay, total, notBegun, current);
    if (total <= 0) break;
    done += nodeShare * std::max(total - notBegun - current, 0.0) / total;
    nodeShare *= current / total;
    // Deeper levels add less than the estimate can tell apart.
    if (!underWay || nodeShare < taskShare_ * 1e-12) break;
  }
  return done;
}

void SearchWorker::publishOnStop() {
  if (shared_.output != nullptr && shared_.output->isHead(segment_) && !chunk_.empty())
    shared_.output->publish(segment_, chunk_);
}

void SearchWorker::setUp(const SearchTask& task) {
  const std::size_t d0 = task.prefix.size();
  reserveDepth(d0 + 2);
  Frame& root = frames_[0];
  root = Frame{-1, 0, 0, 0, 0, t_->baseLayer, ClassState{}, 0, false, 0};
  std::fill_n(sumsAt(0), indexWidth_, 0);
  for (std::size_t d = 0; d < d0; ++d) push(d, task.prefix[d]);
  if (task.excludedBits.empty())
    std::fill(bitsAt(d0), bitsAt(d0) + words_, 0);
  else
    std::copy(task.excludedBits.begin(), task.excludedBits.end(), bitsAt(d0));
  Frame& f = frames_[d0];
  if (task.resume) {
    f.segment = task.segment;
    f.cursor = task.cursor;
    f.excludeLast = task.excludeLast;
    f.candidates = task.candidates;
  }
  base_ = d0;
  segment_ = task.output;
}

template <typename U>
bool SearchWorker::orderedWordAs(SearchTask& task, bool cyclic) {
  const bool plain = !t_->anyLeading && t_->requiredCount == 0 &&
                     std::none_of(t_->bound.begin(), t_->bound.end(), [](auto b) { return b > 0; });
  if (plain) return cyclic ? orderedWord<U, true, true>(task) : orderedWord<U, false, true>(task);
  return cyclic ? orderedWord<U, true, false>(task) : orderedWord<U, false, false>(task);
}

// Sets of three to eight words, by their width (each width is compiled in
// count_loop_wide.cpp or count_loop_widest.cpp).
bool SearchWorker::countWideAs(SearchTask& task, bool cyclic, CountedAs counted, bool indexed) {
  static_assert(mostCountWords == 8);
  switch (words_) {
    case 3:
      return countWordAs<WordBits<3>>(task, cyclic, counted, indexed);
    case 4:
      return countWordAs<WordBits<4>>(task, cyclic, counted, indexed);
    case 5:
      return countWordAs<WordBits<5>>(task, cyclic, counted, indexed);
    case 6:
      return countWordAs<WordBits<6>>(task, cyclic, counted, indexed);
    case 7:
      return countWordAs<WordBits<7>>(task, cyclic, counted, indexed);
    default:
      return countWordAs<WordBits<8>>(task, cyclic, counted, indexed);
  }
}

void SearchWorker::run(SearchTask& task) {
  // A task of a search by orbits brings its orbit's tables and weight.
  t_ = task.tables != nullptr ? task.tables : &shared_.tables;
  weight_ = task.weight;
  orbit_ = task.orbit;
  single_ = task.single;
  taskShare_ = task.share;
  givenAway_ = 0;
  childPending_ = false;
  counters.classes.setWeight(weight_);
  if (shared_.lines && chunk_.capacity() < outputChunkRoom) chunk_.reserve(outputChunkRoom);
  const bool cyclic = t_->moduli.size() == 1;
  const bool classes = shared_.orderClasses || shared_.multiplicityClasses;
  const CountedAs counted = shared_.crossTally ? CountedAs::crossNumbers
                            : classes          ? CountedAs::classes
                                               : CountedAs::lengths;
  // The index is of cyclic groups only, whose elements are their residues.
  const bool indexed = shared_.index != nullptr;
  bool completed = false;
  switch (shared_.path) {
    case SearchPath::countWord:
      completed = countWordAs<std::uint64_t>(task, cyclic, counted, indexed);
      break;
    case SearchPath::countWide:
      completed = countWordAs<unsigned __int128>(task, cyclic, counted, indexed);
      break;
    case SearchPath::countMulti:
      completed = countWideAs(task, cyclic, counted, indexed);
      break;
    case SearchPath::orderedWord:
      completed = orderedWordAs<std::uint64_t>(task, cyclic);
      break;
    case SearchPath::orderedWide:
      completed = orderedWordAs<unsigned __int128>(task, cyclic);
      break;
    case SearchPath::orderedScan:
      completed = shared_.lines || classes ? orderedScan<true>(task) : orderedScan<false>(task);
      break;
  }
  counters.classes.countNoted();
  // A stopped task leaves its segment unfinished, so the writer never moves
  // past output that is missing lines.
  if (completed && shared_.output != nullptr) shared_.output->finish(segment_, chunk_);
  if (completed) shareDone_ += taskShare_ - givenAway_;
  // The slot of a thread that goes idle now stays as it is; the atoms,
  // which take a pass over the length counts, at most once per request.
  if (shared_.progress != nullptr) {
    const std::uint32_t request = shared_.progress->request();
    const bool withAtoms = request != atomsRequest_;
    atomsRequest_ = request;
    publishProgress(false, withAtoms);
  }
}

bool SearchWorker::donate(SearchTask& task, bool everything) {
  // Frames base_..depth_-1 are mid-scan. The shallowest one with a candidate
  // left holds the largest untouched subtrees.
  const bool wordSets = shared_.path != SearchPath::orderedScan;
  const bool countPath = isCountPath(shared_.path);
  // The share of the node at depth d, each child taking its weight's part
  // of its parent's; worked out only where the progress is watched.
  const bool share = shared_.progress != nullptr;
  double nodeShare = taskShare_;
  for (std::size_t d = base_; d < depth_; ++d) {
    // Children one term short of the length bound only close or do not:
    // each costs a few loads, less than handing it over, so a frame whose
    // children are all such is not worth giving away, however many it has
    // left. (Given away, such a frame would pass from idle thread to idle
    // thread one child at a time.)
    if (!everything && d + 2 >= static_cast<std::size_t>(t_->upperBound)) break;
    double total = 0;
    double notBegun = 0;
    double current = 0;
    if (share) levelWeights(d, d + 1 < depth_ || childPending_, total, notBegun, current);
    const double restShare = total > 0 ? nodeShare * notBegun / total : 0;
    if (total > 0) nodeShare *= current / total;
    Frame& f = frames_[d];
    const std::uint64_t* excluded = bitsAt(d);
    std::int32_t first;
    if (countPath) {
      // The children left, in value order: their nodes are counted, their
      // subtrees still to search (a leaf among them costs its taker one
      // test). Over more than 128 elements the taker finds them again from
      // the first one on.
      std::uint64_t left[mostCountWords];
      if (!countLeft(d, left)) continue;
      std::size_t w = 0;
      while (left[w] == 0) ++w;
      first = static_cast<std::int32_t>(64 * w) + __builtin_ctzll(left[w]);
      task.candidates = words_ <= 2 ? f.candidates : 0;
      if (words_ > 2) std::fill_n(&wideLeft_[d * words_], words_, 0);
    } else if (wordSets) {
      if (f.candidates == 0) continue;
      // The first candidate in the element order: leading ones come first.
      const unsigned __int128 leading = f.candidates & leadingSet();
      first = lowestBit(leading != 0 ? leading : f.candidates);
      task.candidates = f.candidates;
    } else {
      Frame probe = f;
      const std::uint64_t* masks[2] = {t_->segmentMask[0].data(), t_->segmentMask[1].data()};
      first = scanCandidate(probe, masks, excluded, words_);
      if (first < 0) continue;
    }
    task.prefix.assign(terms_.begin(), terms_.begin() + static_cast<std::ptrdiff_t>(d));
    task.excludedBits.assign(excluded, excluded + words_);
    task.segment = f.segment;
    task.cursor = f.cursor;
    task.excludeLast = f.excludeLast;
    task.resume = true;
    // The scan path's single task takes its first candidate only once the
    // node is left: until then the node is still single.
    task.single = single_ && d == base_ && !countPath && !wordSets;
    task.tables = t_ == &shared_.tables ? nullptr : t_;
    task.weight = weight_;
    task.orbit = orbit_;
    task.firstCandidate = first;
    task.output = shared_.output->insertAfter(segment_);
    task.share = restShare;
    givenAway_ += restShare;
    f.segment = 2;
    f.candidates = 0;
    return true;
  }
  return false;
}

}  // namespace vandric
