#include "classes/statistics_report.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/on_threads.h"
#include "classes/cross_numbers.h"
#include "classes/index_report.h"

namespace vandric {

namespace {

// Appends what `write(at)` writes from `at` on, at most `most` characters;
// it returns the end of what it wrote.
template <typename Write>
void appendUpTo(std::string& out, std::size_t most, const Write& write) {
  const std::size_t at = out.size();
  out.resize(at + most);
  out.resize(static_cast<std::size_t>(write(out.data() + at) - out.data()));
}

void appendInteger(std::string& out, std::int64_t value) {
  appendUpTo(out, integerBound, [&](char* at) { return writeInteger(at, value); });
}

char* writeChars(char* at, std::string_view text) {
  return std::copy(text.begin(), text.end(), at);
}

// The class lines end in "element(s)" although they count sequences.
constexpr std::size_t elementCountBound = integerBound + 10;
char* writeElementCount(char* at, std::int64_t count) {
  at = writeInteger(at, count);
  return writeChars(at, count != 1 ? " elements\n" : " element\n");
}

}  // namespace

bool searchedEveryZeroSumFreeSequence(const Settings& settings) {
  const Group& group = settings.group();
  return settings.lowerBound <= 2 &&
         (settings.upperBound <= 0 || settings.upperBound >= group.elementCount()) &&
         settings.elements().availableCount() == group.elementCount() - 1 &&
         settings.requiredElements.empty() && settings.orderBounds.empty();
}

namespace {

// A table's lines, `line(out, entry)` appending one entry's. A table of
// many entries (Z_64 has 236,135 combined classes) is cut into stretches
// written on `threads` threads, each into a string of its own, appended in
// order.
constexpr std::size_t linesPerThreadFrom = std::size_t{1} << 14;
template <typename Counts, typename Line>
void appendLines(std::string& out, const Counts& counts, std::size_t threads, const Line& line) {
  const std::size_t parts = std::min(threads, counts.size() / linesPerThreadFrom);
  if (parts < 2) {
    for (const auto& entry : counts) line(out, entry);
    return;
  }
  std::vector<typename Counts::const_iterator> starts;
  starts.reserve(parts + 1);
  std::size_t i = 0;
  for (auto it = counts.begin(); starts.size() < parts; ++it, ++i)
    if (i == starts.size() * counts.size() / parts) starts.push_back(it);
  starts.push_back(counts.end());
  std::vector<std::string> texts(starts.size() - 1);
  onThreads(texts.size(), true, [&](std::size_t p) {
    texts[p].reserve(out.capacity() / texts.size());
    for (auto it = starts[p]; it != starts[p + 1]; ++it) line(texts[p], *it);
  });
  for (const std::string& text : texts) out += text;
}

// One table of classes of one kind: a line per class with its count, then
// how many there are.
template <typename Counts>
void appendClassSection(std::string& out, const char* heading, const Counts& counts,
                        const char* kind, std::size_t threads) {
  out += "----------";
  out += heading;
  out += " Class Statistics----------\n";
  appendLines(out, counts, threads, [](std::string& into, const auto& entry) {
    // Named, not bound: clang 14 lets no lambda capture a structured binding.
    const auto& c = *entry.first;
    const auto count = entry.second;
    appendUpTo(into, textBound(c) + 1 + elementCountBound, [&](char* at) {
      at = writeText(at, c);
      *at++ = '\t';
      return writeElementCount(at, count);
    });
  });
  appendInteger(out, static_cast<std::int64_t>(counts.size()));
  out += " distinct ";
  out += kind;
  out += " classes.\n\n";
}

}  // namespace

// Written into one string: a run with many classes has a line for each of
// them, hundreds of thousands, where a stream would cost more per line.
std::string statisticsReportText(const Settings& settings, const Statistics& statistics,
                                 std::size_t threads) {
  std::string out;
  out.reserve(64 * (statistics.orderClassCounts.size() + statistics.multiplicityClassCounts.size() +
                    statistics.combinedClassCounts.size()) +
              4096);
  out += "----------Statistics----------\n";
  appendInteger(out, statistics.sequencesFound);
  out += " total sequences found\n";
  for (const auto& [length, count] : statistics.lengthCounts) {
    out += "Length ";
    appendInteger(out, length);
    out += ": ";
    appendInteger(out, count);
    out += " total sequences\n";
  }
  out += '\n';

  if (settings.orderClassStatistics)
    appendClassSection(out, "Order", statistics.orderClassCounts, "order", threads);
  if (settings.multiplicityClassStatistics)
    appendClassSection(out, "Multiplicity", statistics.multiplicityClassCounts, "multiplicity",
                       threads);

  if (settings.orderClassStatistics && settings.multiplicityClassStatistics) {
    out += "----------Combined Order/Multiplicity Class Statistics----------\n";
    appendLines(
        out, statistics.combinedClassCounts, threads, [](std::string& into, const auto& entry) {
          // Named, not bound: clang 14 lets no lambda capture a structured binding.
          const auto& combined = entry.first;
          const auto count = entry.second;
          const MultiplicityClass& m = *combined.multiplicity;
          const OrderClass& o = *combined.order;
          appendUpTo(into, textBound(m) + textBound(o) + 4 + elementCountBound, [&](char* at) {
            at = writeText(at, m);
            *at++ = '\t';
            at = writeText(at, o);
            at = writeChars(at, "\t- ");
            return writeElementCount(at, count);
          });
        });
    appendInteger(out, static_cast<std::int64_t>(statistics.combinedClassCounts.size()));
    out += " distinct combined order/multiplicity classes.\n\n";
  }

  if (settings.crossNumbers) {
    out += crossNumberReport(statistics, settings.group().moduli(),
                             searchedEveryZeroSumFreeSequence(settings));
  }
  if (settings.request.index) out += indexReport(statistics);

  // The counters print as doubles in the stream's default notation
  // (1.5e+06 from a million up).
  std::ostringstream counters;
  counters << '\n';
  counters << static_cast<double>(statistics.branchesPruned) << " branches pruned\n";
  counters << static_cast<double>(statistics.sequencesIgnored)
           << " minimal zero sequences ignored\n";
  out += counters.str();
  return out;
}

}  // namespace vandric
