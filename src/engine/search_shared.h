#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "classes/class_states.h"
#include "engine/attention_bits.h"
#include "engine/search_path.h"
#include "engine/search_tables.h"
#include "engine/subsum_translation.h"
#include "group/atom_index.h"

namespace vandric {

class OrderedOutput;
class SearchProgress;
class WorkQueue;

// What the search threads of one run share. Read-only but for `attention`.
struct SearchShared {
  SearchShared(const SearchTables& searchTables, const SubsumTranslation& subsums)
      : tables(searchTables), translation(subsums) {}

  const SearchTables& tables;
  const SubsumTranslation& translation;
  OrderedOutput* output = nullptr;
  WorkQueue* queue = nullptr;
  SearchProgress* progress = nullptr;  // null: nobody watches the search's progress
  SearchPath path = SearchPath::orderedScan;
  bool fastCount = false;          // the count loop's copy for popcnt and BMI2
  bool lines = false;              // some destination wants the sequence lines
  bool display = false;            // lines carry their terms for the display rule
  bool orderClasses = false;       // followed (for their table or for cross numbers)
  bool printOrderClasses = false;  // in the lines
  bool crossNumbers = false;       // in the lines
  bool multiplicityClasses = false;
  // The count paths with cross numbers and no classes: atoms counted by
  // cross number alone, which needs no class states.
  bool crossTally = false;
  bool runLength = false;
  // --index: the index of every atom (a cyclic group), from the sums the
  // path carries for each unit; null: none.
  const CyclicIndex* index = nullptr;
  std::size_t frameBudget = 0;  // bytes of frames one thread may hold
  std::size_t deepest = 0;      // the longest atom the search can find
  // 1, or with the tables' requiredCount below 0 (every atom counted, by the
  // number of distinct required elements it holds) one more than the most
  // required elements an atom can hold.
  std::size_t countLayers = 1;
  // Layers by k and j (see OrbitTally): L = k * layerSplit + j.
  std::size_t layerSplit = 1;
  // The run's class machines, one for all threads; null: each thread's
  // counters make their own.
  std::shared_ptr<ClassMoves> classMoves;
  std::size_t classStateLimit = 0;  // class states of each kind, for machines made here
  // The most class keys a thread counts in its own table before it adds
  // them to the run's (see SharedClassCounts).
  std::size_t classCountBound = ~std::size_t{0};
  // The progress estimate's model of a subtree (see SearchWorker::childWeight).
  double growth = 4;
  std::atomic<std::uint32_t> attention{0};
};

}  // namespace vandric
