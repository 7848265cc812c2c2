#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classes/class_states.h"
#include "engine/attention_bits.h"
#include "engine/search_counters.h"
#include "engine/search_path.h"
#include "engine/search_shared.h"
#include "engine/search_tables.h"
#include "engine/search_task.h"
#include "engine/subsum_translation.h"
#include "engine/work_queue.h"
#include "group/atom_index.h"

namespace vandric {

// How the count loop counts atoms: by length alone, also by class, or also
// by cross number.
enum class CountedAs { lengths, classes, crossNumbers };

// Counting cross numbers alone, the state a prefix carries in place of its
// classes: its cross number times exp(G), in `order`, to which a term g
// adds its weight exp(G)/ord(g).
[[gnu::always_inline]] inline ClassState crossStep(ClassState s, std::int32_t weight) {
  return ClassState{s.order + weight, 0};
}

// One search thread: runs tasks depth-first over preallocated frames, one per
// depth, with no heap allocation per node.
class SearchWorker final : public TaskDonor {
 public:
  // `slot`: the thread's slot of the shared progress.
  explicit SearchWorker(SearchShared& shared, std::size_t slot = 0);

  // Runs the task's subtree to its end, or until the run is stopped.
  void run(SearchTask& task);
  // Gives away the not-yet-started siblings at the shallowest level of the
  // current path, if there are any. Called by the work queue under its lock.
  // With `everything`, levels whose children are too small to be worth
  // giving to another thread are given away too: called until it returns
  // false, it leaves this thread nothing to do.
  bool donate(SearchTask& task, bool everything = false) override;

  // What one depth of the path costs over a group of `words` words per
  // element set, for working out a search's memory before it starts.
  static std::size_t frameBytes(std::size_t words);

  SearchCounters counters;

  // The estimated part of the whole search that this thread's finished
  // tasks covered: each task's share less what it gave away.
  double shareDone() const { return shareDone_; }

 private:
  struct Frame {
    std::int32_t last;  // last term, -1 for the empty prefix
    std::int32_t run;   // copies of `last` at the end of the prefix
    std::int32_t sum;
    std::int32_t segment;  // candidate scan: 0 leading, 1 others, 2 done
    std::int32_t cursor;
    std::int32_t requiredHave;  // distinct required elements in the prefix
    ClassState classState;
    std::uint32_t textEnd;
    bool excludeLast;              // the order bound withholds `last` below this node
    unsigned __int128 candidates;  // groups of up to 128 elements: candidates not yet tried
  };
  // What the frame of child x of a node holds beyond its last term and sum:
  // the copies of x at its end, its distinct required elements (in steps of
  // `unit`) and whether the order bound withholds x below it. One piece for
  // every loop and for rebuilding a task's prefix; the tables come in as the
  // loops' own pointers, which they keep in registers. A loop without
  // required elements or bounds leaves those two at zero.
  struct ChildStep {
    std::int32_t run;
    std::int32_t requiredHave;
    bool excludeLast;
  };
  // `repeat`: x is the node's last term.
  template <bool Restricted = true>
  [[gnu::always_inline]] static ChildStep childStep(bool repeat, std::int32_t run,
                                                    std::int32_t requiredHave, std::int32_t x,
                                                    const std::uint8_t* required,
                                                    const std::int32_t* bound, std::int32_t unit) {
    ChildStep c{repeat ? run + 1 : 1, 0, false};
    if constexpr (Restricted) {
      c.requiredHave =
          requiredHave + unit * static_cast<std::int32_t>((required[x] != 0) & !repeat);
      c.excludeLast = bound[x] > 0 && c.run == bound[x];
    }
    return c;
  }

  // `Layered`: counting by orbits, every count by the number of distinct
  // required elements (see countLayers).
  template <typename U, bool Cyclic, CountedAs Counted, bool Layered, bool Indexed>
  bool countWordBody(SearchTask& task);
  template <typename U, bool Cyclic, CountedAs Counted, bool Layered, bool Indexed>
  bool countWord(SearchTask& task);
  template <typename U, bool Cyclic, CountedAs Counted, bool Layered, bool Indexed>
  bool countWordFast(SearchTask& task);
  template <typename U, bool Cyclic, bool Plain>
  bool orderedWord(SearchTask& task);
  template <typename U>
  bool orderedWordAs(SearchTask& task, bool cyclic);
  template <bool Extras>
  bool orderedScan(SearchTask& task);
  template <typename U>
  bool countWordAs(SearchTask& task, bool cyclic, CountedAs counted, bool indexed);
  bool countWideAs(SearchTask& task, bool cyclic, CountedAs counted, bool indexed);
  // The table of count loops countWordAs picks from (see there).
  using CountLoop = bool (SearchWorker::*)(SearchTask&);
  template <typename U, bool Fast, std::size_t Ways, std::size_t I>
  static constexpr CountLoop countLoop();
  template <typename U, bool Fast, std::size_t Ways, std::size_t... I>
  static constexpr std::array<CountLoop, sizeof...(I)> countLoops(std::index_sequence<I...>);

  // Frames for paths of `depth` nodes. The loops call it at every push, and
  // the frames almost never need to grow: the test is inline, the growing
  // is not.
  void reserveDepth(std::size_t depth) {
    if (__builtin_expect(depth > frames_.size(), 0)) growFrames(depth);
  }
  void growFrames(std::size_t depth);
  void setUp(const SearchTask& task);
  void push(std::size_t d, std::int32_t x);
  void pushText(std::size_t d, std::int32_t x);
  char* copyTerm(char* at, std::int32_t x, const std::string& text) const;
  // The class texts and the line of the atom (prefix of depth d, closing
  // element z) in class state `state`.
  // `index`: the atom's index, for its field (0: no field).
  void recordLine(std::size_t d, std::int32_t z, ClassState state, std::int32_t index = 0);
  void emitLine(std::size_t d, std::int32_t z, const ClassStates::Texts* texts, std::int32_t index);
  // Counts the atom (prefix of depth d, closing element z) in its class.
  void countClass(std::size_t d, std::int32_t z, ClassState state) {
    if (!counters.classes.count(state))
      counters.classes.countTerms(terms_.data(), d - 1, terms_[d - 1], z, t_->orderIndex.data());
  }
  // Returns true when the run is being stopped. The loops call it with
  // their node count added to `counters` and `depth_` set to the depth of
  // the path.
  bool attend();
  // The progress estimate of the running task. The children of the node at
  // depth d of the path (base_ to depth_ - 1), within this task, each
  // weighed by the size its subtree is expected to have (see childWeight):
  // all of them, those not yet begun, and the one under way (with
  // `underWay`; the path's next node).
  void levelWeights(std::size_t d, bool underWay, double& total, double& notBegun, double& current);
  // The weight of a child (at depth d + 1) with c candidates of its own and
  // e elements excluded (its negated subsums): the number of multisets of at
  // most g of its candidates, C(c + g, g), or fewer where the length bound
  // comes first. Nodes with many candidates, the early children of a node,
  // hold far more of the tree than the later ones, which equal weights
  // would overlook. g is the shared `growth` for a child of the root, which
  // excludes one element, and a term less for each doubling of e: a child
  // whose subsums already cover much of the group has less room to grow
  // (with one g at every depth, the late children of deeper nodes held
  // several times their weight). The child that repeats its node's last
  // term (`repeat`) weighs 2.5 times as much: below it run the repeats x^k,
  // whose subsums grow by one element a term where other terms double them,
  // so its subtree reaches further than its candidates tell. Below the node
  // 1 of Z_34, the first task of a search by orbits, the child 1 1 holds a
  // third of the subtree, and it weighed a sixth.
  double childWeight(std::int64_t candidates, std::int64_t excluded, bool repeat,
                     std::size_t d) const;
  std::int64_t excludedCount(const std::uint64_t* set) const {
    std::int64_t n = 0;
    for (std::size_t w = 0; w < words_; ++w) n += __builtin_popcountll(set[w]);
    return n;
  }
  // The part of the task's share that is done: at each level of the path,
  // the children done take their weight's part of their node's share.
  // Children given away count as done (givenAway_ holds their share).
  double taskShareDone();
  // The atoms counted so far, each layer's count divided by its layer when
  // counting by orbits.
  double atomsSoFar() const;
  void publishProgress(bool midTask, bool withAtoms);
  void answerProgress();
  // Hands the chunk over when the run stops, so the output ends with the last
  // complete line this thread found in order.
  void publishOnStop();
  std::uint64_t* bitsAt(std::size_t d) { return &bits_[d * words_]; }
  // With the index: the sums of the prefix at depth d, one per unit (see
  // CyclicIndex).
  std::int64_t* sumsAt(std::size_t d) { return indexSums_.data() + d * indexWidth_; }
  // The children left at frame d of a count path, as `words_` words, and
  // whether there are any.
  bool countLeft(std::size_t d, std::uint64_t* out) const;
  // Groups of up to 128 elements: the leading elements as one set.
  unsigned __int128 leadingSet() const {
    unsigned __int128 set = t_->segmentMask[0][0];
    if (words_ > 1) set |= static_cast<unsigned __int128>(t_->segmentMask[0][1]) << 64;
    return set;
  }

  SearchShared& shared_;
  const SearchTables* t_;    // the task's tables: the shared ones, or its orbit's
  std::int64_t weight_ = 1;  // what the task's counts count for (see SearchTask)
  std::int32_t orbit_ = -1;  // the task's orbit
  bool single_ = false;      // the task takes its node's first candidate alone
  std::size_t words_;
  std::vector<Frame> frames_;
  std::vector<std::uint64_t> bits_;
  std::size_t indexWidth_ = 0;
  std::vector<std::int64_t> indexSums_;
  std::size_t indexHint_ = 0;             // the unit that gave index 1 last (see CyclicIndex)
  std::vector<std::uint32_t> openUnits_;  // a node's open units (see CyclicIndex)
  // The count loop over sets of more than 128 elements: each frame's
  // children left, `words_` words per frame.
  std::vector<std::uint64_t> wideLeft_;
  std::vector<std::int32_t> terms_;
  std::vector<std::uint64_t> scratch_;
  std::string prefixText_;
  std::string chunk_;
  OutputSegment* segment_ = nullptr;
  std::size_t base_ = 0;            // depth of the running task's node
  std::size_t depth_ = 0;           // current depth, for donations
  std::uint32_t offerBackoff_ = 0;  // nodes before this thread offers work again

  // The progress estimate: the running task's share and what it gave away,
  // the children of its own node, and whether the deepest node of the path
  // has a child under way that has no frame yet (the scan path's pushed
  // node, entered after attend()).
  double taskShare_ = 0;
  double givenAway_ = 0;
  double shareDone_ = 0;
  std::vector<std::uint64_t> baseSet_;  // the children of the task's node, as a set
  std::vector<std::uint64_t> weighScratch_;
  bool childPending_ = false;
  std::size_t slot_;
  std::uint32_t answered_ = 0;        // the last progress request answered
  std::uint32_t atomsRequest_ = ~0u;  // the request of the last atom count published
};

}  // namespace vandric
