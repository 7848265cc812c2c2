#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "search/search_tables.h"
#include "search/search_task.h"
#include "search/subsum_translation.h"
#include "stats/class_counters.h"

namespace vandric {

class OrderedOutput;
class WorkQueue;

// Bits of SearchShared::attention, which every search thread reads once per
// node: almost always 0, so the check costs one load of a shared line.
enum AttentionBits : std::uint32_t { wantWork = 1, wantFlush = 2, stopNow = 4 };

// What the search threads of one run share. Read-only but for `attention`.
struct SearchShared {
  SearchShared(const SearchTables& tables, const SubsumTranslation& translation)
      : tables(tables), translation(translation) {}

  const SearchTables& tables;
  const SubsumTranslation& translation;
  OrderedOutput* output = nullptr;
  WorkQueue* queue = nullptr;
  bool lines = false;    // some destination wants the sequence lines
  bool display = false;  // lines carry their terms for the display rule
  bool orderClasses = false;
  bool multiplicityClasses = false;
  bool exactOrderKeys = false;  // orderKeys are powers of a base above any count
  bool runLength = false;
  std::size_t frameBudget = 0;           // bytes of frames one thread may hold
  std::vector<std::uint64_t> orderKeys;  // per divisor place
  std::vector<std::uint64_t> runKeys;    // per run length
  std::atomic<std::uint32_t> attention{0};
};

// What one search thread counted; merged after the search.
struct SearchCounters {
  std::uint64_t nodes = 0;
  std::uint64_t found = 0;
  std::uint64_t ignored = 0;
  std::vector<std::int64_t> lengthCounts;
  ClassCounter orderClasses;
  ClassCounter multiplicityClasses;
  CombinedCounter combinedClasses;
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
  bool donate(SearchTask& task);

  SearchCounters counters;

 private:
  struct Frame {
    std::int32_t last;  // last term, -1 for the empty prefix
    std::int32_t run;   // copies of `last` at the end of the prefix
    std::int32_t sum;
    std::int32_t segment;  // candidate scan: 0 leading, 1 others, 2 done
    std::int32_t cursor;
    std::int32_t requiredHave;  // distinct required elements in the prefix
    std::uint64_t orderKey;
    std::uint64_t runKey;
    std::uint32_t textEnd;
    bool excludeLast;              // the order bound withholds `last` below this node
    unsigned __int128 candidates;  // groups of up to 128 elements: candidates not yet tried
  };

  template <int W, bool Cyclic, bool Extras>
  bool explore(SearchTask& task);
  template <typename U, bool Cyclic, bool Extras, bool Restricted>
  bool exploreWord(SearchTask& task);
  template <typename U>
  bool exploreWordAs(SearchTask& task, bool cyclic, bool extras, bool restricted);
  void reserveDepth(std::size_t depth);
  void setUp(const SearchTask& task);
  void push(std::size_t d, std::int32_t x);
  void pushClasses(std::size_t d, std::int32_t x);
  void pushText(std::size_t d, std::int32_t x);
  void pop(std::size_t d);
  void recordExtras(std::size_t d, std::int32_t z);
  void emitLine(std::size_t d, std::int32_t z, std::int32_t orderId, std::int32_t multiplicityId);
  // Returns true when the run is being stopped.
  bool attend();
  std::uint64_t* bitsAt(std::size_t d) { return &bits_[d * words_]; }

  SearchShared& shared_;
  const SearchTables& t_;
  std::size_t words_;
  std::vector<Frame> frames_;
  std::vector<std::uint64_t> bits_;
  std::vector<std::int32_t> terms_;
  std::vector<std::uint64_t> scratch_;
  std::string prefixText_;
  std::string chunk_;
  OutputSegment* segment_ = nullptr;
  std::size_t base_ = 0;            // depth of the running task's node
  std::size_t depth_ = 0;           // current depth, for donations
  bool wordScan_ = false;           // frames hold `candidates` rather than a scan position
  std::uint32_t offerBackoff_ = 0;  // nodes before this thread offers work again
  // Dense class state of the current prefix.
  std::vector<std::int32_t> orderCounts_;  // terms per order (divisor place)
  std::vector<std::int32_t> runCounts_;    // runs per run length
};

}  // namespace vandric
