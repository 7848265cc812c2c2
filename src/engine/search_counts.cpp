#include "engine/search_counts.h"

#include <algorithm>
#include <utility>

#include "base/exception.h"
#include "base/on_threads.h"
#include "engine/search_worker.h"

namespace vandric {

namespace {

template <typename T>
void addRows(std::vector<T>& into, const std::vector<T>& from) {
  if (into.size() < from.size()) into.resize(from.size(), 0);
  for (std::size_t i = 0; i < from.size(); ++i) into[i] += from[i];
}

}  // namespace

void SearchCounts::addNumbers(const SearchCounts& other) {
  nodes += other.nodes;
  found += other.found;
  ignored += other.ignored;
  layerStride = std::max(layerStride, other.layerStride);
  addRows(lengthCounts, other.lengthCounts);
  addRows(ignoredLayers, other.ignoredLayers);
  orders = orders || other.orders;
  multiplicities = multiplicities || other.multiplicities;
  if (!other.crossCounts.empty()) {
    if (crossRows != 0 && crossRows != other.crossRows)
      throw RunException("Internal error: cross numbers counted in rows that do not fit.");
    crossRows = other.crossRows;
    addRows(crossCounts, other.crossCounts);
  }
  littleCross = std::max(littleCross, other.littleCross);
  if (other.indexStride != 0) {
    if (indexStride != 0 && indexStride != other.indexStride)
      throw RunException("Internal error: indices counted in rows that do not fit.");
    indexStride = other.indexStride;
    addRows(indexCounts, other.indexCounts);
  }
}

void SearchCounts::add(const SearchCounts& other) {
  addNumbers(other);
  if (other.classes.empty()) return;
  classes = classes.empty() ? other.classes : ClassTally::merged(classes, other.classes);
}

void SearchCounts::add(SearchCounts&& other) {
  addNumbers(other);
  if (other.classes.empty()) return;
  classes = classes.empty() ? std::move(other.classes) : ClassTally::merged(classes, other.classes);
}

SearchCounts countsOf(const std::vector<std::unique_ptr<SearchWorker>>& workers, bool last) {
  SearchCounts counts;
  // The threads' class counts that went to the run's table while they
  // searched come back to the threads' own, each thread taking some of the
  // table's shards, so that they are read out on all threads as before.
  std::vector<ClassStates*> sharing;
  for (const auto& w : workers)
    if (w && (sharing.empty() || &w->counters.classes.shared() == &sharing[0]->shared()))
      sharing.push_back(&w->counters.classes);
  // On the threads too where there are many: the run's table is in shards
  // under locks of their own.
  std::size_t own = 0;
  for (ClassStates* s : sharing) own += s->ownEntries();
  onThreads(sharing.size(), sharing.size() > 1 && own >= spreadClassesFrom,
            [&](std::size_t i) { sharing[i]->share(); });
  const bool spread = sharing.size() > 1 && sharing[0]->sharedKeys() >= spreadClassesFrom;
  onThreads(sharing.size(), spread,
            [&](std::size_t i) { sharing[i]->takeShared(i, sharing.size()); });
  std::vector<const ClassStates*> states;
  for (const auto& w : workers) {
    if (!w) continue;
    const SearchCounters& c = w->counters;
    counts.nodes += c.nodes;
    counts.found += c.found;
    counts.ignored += c.ignored;
    counts.layerStride = c.layerStride;
    addRows(counts.lengthCounts, c.lengthCounts);
    addRows(counts.ignoredLayers, c.ignoredLayers);
    if (!c.crossCounts.empty()) {
      counts.crossRows = c.crossRows;
      addRows(counts.crossCounts, c.crossCounts);
    }
    counts.littleCross = std::max(counts.littleCross, c.littleCross);
    if (c.indexStride != 0) {
      counts.indexStride = c.indexStride;
      addRows(counts.indexCounts, c.indexCounts);
    }
    counts.orders = c.classes.orders();
    counts.multiplicities = c.classes.multiplicities();
    states.push_back(&c.classes);
  }
  // Given back on the threads: a table each, hundreds of megabytes in all.
  auto release = [&] {
    onThreads(sharing.size(), spread, [&](std::size_t i) { sharing[i]->releaseCounted(); });
  };
  if (counts.orders || counts.multiplicities)
    counts.classes = sumTallies(states, spreadClassesFrom,
                                last ? std::function<void()>(release) : std::function<void()>{});
  return counts;
}

void addToStatistics(SearchCounts counts, const std::vector<std::int32_t>& divisors,
                     Statistics& statistics) {
  statistics.sequencesFound += static_cast<std::int64_t>(counts.found);
  statistics.sequencesIgnored += counts.ignored;
  for (std::size_t length = 0; length < counts.lengthCounts.size(); ++length)
    if (counts.lengthCounts[length] != 0)
      statistics.lengthCounts[static_cast<std::int32_t>(length)] += counts.lengthCounts[length];
  // Without layers, one row.
  for (std::size_t i = 0; i < counts.crossCounts.size(); ++i)
    if (counts.crossCounts[i] != 0)
      statistics.crossCounts[static_cast<std::int64_t>(i / counts.crossRows)] +=
          counts.crossCounts[i];
  statistics.littleCross = std::max(statistics.littleCross, counts.littleCross);
  // Without layers, each index's block is a row of lengths.
  for (std::size_t i = 0; i < counts.indexCounts.size(); ++i)
    if (counts.indexCounts[i] != 0)
      statistics.indexCounts[static_cast<std::int32_t>(i / counts.indexStride)]
                            [static_cast<std::int32_t>(i % counts.indexStride)] +=
          counts.indexCounts[i];
  if (!counts.orders && !counts.multiplicities) return;
  ClassCountMerge merge;
  merge.add(counts.orders, counts.multiplicities, std::move(counts.classes));
  merge.finish(divisors, statistics);
}

}  // namespace vandric
