#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "classes/class_states.h"
#include "search/search_path.h"
#include "search/search_tables.h"
#include "search/search_task.h"
#include "search/subsum_translation.h"

namespace vandric {

class OrderedOutput;
class WorkQueue;

// Bits of SearchShared::attention, which every search thread reads once per
// node it expands: almost always 0, so the check costs one load of a shared
// line.
// `pauseNow`: hand every task's unsearched rest back to the queue, for a
// checkpoint.
enum AttentionBits : std::uint32_t { wantWork = 1, wantFlush = 2, stopNow = 4, pauseNow = 8 };

// Whether this processor has the bit-counting and shift instructions that
// the faster copy of the count loop is compiled for.
bool fastCountInstructions();

// What the search threads of one run share. Read-only but for `attention`.
struct SearchShared {
  SearchShared(const SearchTables& searchTables, const SubsumTranslation& subsums)
      : tables(searchTables), translation(subsums) {}

  const SearchTables& tables;
  const SubsumTranslation& translation;
  OrderedOutput* output = nullptr;
  WorkQueue* queue = nullptr;
  SearchPath path = SearchPath::orderedScan;
  bool fastCount = false;          // the count loop's copy for popcnt and BMI2
  bool lines = false;              // some destination wants the sequence lines
  bool display = false;            // lines carry their terms for the display rule
  bool orderClasses = false;       // followed (for their table or for cross numbers)
  bool printOrderClasses = false;  // in the lines
  bool crossNumbers = false;       // in the lines
  bool multiplicityClasses = false;
  bool runLength = false;
  std::size_t frameBudget = 0;  // bytes of frames one thread may hold
  std::size_t deepest = 0;      // the longest atom the search can find
  // 1, or with the tables' requiredCount below 0 (every atom counted, by the
  // number of distinct required elements it holds) one more than the most
  // required elements an atom can hold.
  std::size_t countLayers = 1;
  std::size_t classStateLimit = 0;  // class states one thread may hold
  std::atomic<std::uint32_t> attention{0};
};

// What one search thread counted; merged after the search.
struct SearchCounters {
  SearchCounters(const SearchShared& shared);

  std::uint64_t nodes = 0;
  std::uint64_t found = 0;
  std::uint64_t ignored = 0;
  // Atoms by length. A search that counts by orbits (see countLayers) keeps
  // one row of lengths per number of distinct required elements in the atom,
  // `layerStride` apart, and its ignored nodes by the same number.
  std::vector<std::int64_t> lengthCounts;
  std::size_t layerStride = 0;
  std::vector<std::uint64_t> ignoredLayers;
  ClassStates classes;
};

// One search thread: runs tasks depth-first over preallocated frames, one per
// depth, with no heap allocation per node.
class SearchWorker {
 public:
  explicit SearchWorker(SearchShared& shared);

  // Runs the task's subtree to its end, or until the run is stopped.
  void run(SearchTask& task);
  // Gives away the not-yet-started siblings at the shallowest level of the
  // current path, if there are any. Called by the work queue under its lock.
  // With `everything`, levels whose children are too small to be worth
  // giving to another thread are given away too: called until it returns
  // false, it leaves this thread nothing to do.
  bool donate(SearchTask& task, bool everything = false);

  // What one depth of the path costs over a group of `words` words per
  // element set, and the kid lists of the count paths, for working out a
  // search's memory before it starts.
  static std::size_t frameBytes(std::size_t words);
  static std::size_t kidListBytes(std::size_t size, std::size_t words);

  SearchCounters counters;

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
    std::uint32_t kidNext;         // count paths: the node's kids not yet expanded ...
    std::uint32_t kidEnd;          // ... in kidSets_ and kidTerms_
  };

  // `Layered`: counting by orbits, every count by the number of distinct
  // required elements (see countLayers); never with classes.
  template <typename U, bool Cyclic, bool Classes, bool Layered>
  bool countWordBody(SearchTask& task);
  template <typename U, bool Cyclic, bool Classes, bool Layered>
  bool countWord(SearchTask& task);
  template <typename U, bool Cyclic, bool Classes, bool Layered>
  bool countWordFast(SearchTask& task);
  template <typename U, bool Cyclic, bool Plain>
  bool orderedWord(SearchTask& task);
  template <typename U>
  bool orderedWordAs(SearchTask& task, bool cyclic);
  template <bool Extras>
  bool orderedScan(SearchTask& task);
  template <typename U>
  bool countWordAs(SearchTask& task, bool cyclic, bool classes);

  void reserveDepth(std::size_t depth);
  void setUp(const SearchTask& task);
  void push(std::size_t d, std::int32_t x);
  void pushText(std::size_t d, std::int32_t x);
  // The class texts and the line of the atom (prefix of depth d, closing
  // element z) in class state `state`.
  void recordLine(std::size_t d, std::int32_t z, ClassState state);
  void emitLine(std::size_t d, std::int32_t z, const ClassStates::Texts* texts);
  // Counts the atom (prefix of depth d, closing element z) in its class.
  void countClass(std::size_t d, std::int32_t z, ClassState state) {
    if (!counters.classes.count(state))
      counters.classes.countTerms(terms_.data(), d - 1, terms_[d - 1], z, t_->orderIndex.data());
  }
  // Returns true when the run is being stopped.
  bool attend();
  // Hands the chunk over when the run stops, so the output ends with the last
  // complete line this thread found in order.
  void publishOnStop();
  std::uint64_t* bitsAt(std::size_t d) { return &bits_[d * words_]; }
  // Groups of up to 128 elements: the leading elements as one set.
  unsigned __int128 leadingSet() const {
    unsigned __int128 set = t_->segmentMask[0][0];
    if (words_ > 1) set |= static_cast<unsigned __int128>(t_->segmentMask[0][1]) << 64;
    return set;
  }

  // A chunk of lines is handed to the writer once it holds this much.
  static constexpr std::size_t chunkTarget = std::size_t{1} << 20;

  SearchShared& shared_;
  const SearchTables* t_;    // the task's tables: the shared ones, or its orbit's
  std::int64_t weight_ = 1;  // what the task's counts count for (see SearchTask)
  std::int32_t orbit_ = -1;  // the task's orbit
  bool single_ = false;      // the task takes its node's first candidate alone
  std::size_t words_;
  std::vector<Frame> frames_;
  std::vector<std::uint64_t> bits_;
  std::vector<std::int32_t> terms_;
  // Count paths: the kids of the nodes on the path (children with candidates
  // of their own), each node's in one stretch: their candidates and terms.
  std::vector<std::uint64_t> kidSets_;
  std::vector<std::int32_t> kidTerms_;
  std::vector<std::uint64_t> scratch_;
  std::string prefixText_;
  std::string chunk_;
  OutputSegment* segment_ = nullptr;
  std::size_t base_ = 0;            // depth of the running task's node
  std::size_t depth_ = 0;           // current depth, for donations
  std::uint32_t offerBackoff_ = 0;  // nodes before this thread offers work again
};

}  // namespace vandric
