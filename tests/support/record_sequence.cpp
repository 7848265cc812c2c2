#include "support/record_sequence.h"

#include <optional>
#include <sstream>
#include <string>

#include "classes/cross_numbers.h"
#include "config/output_format.h"
#include "support/class_of_sequence.h"

namespace vandric {

// i is the length of the common prefix of the two sequences, handles compared
// for identity. A non-positive depth shows everything.
bool displayRuleShows(const Sequence& sequence, const Sequence& last, std::int32_t displayDepth) {
  std::size_t i = 0;
  while (i < sequence.size() && i < last.size() && sequence[i] == last[i]) ++i;
  // With depth 2 and last a b c: a d e shares one term and shows (1 + 1 <= 2), a b d shares two
  // and is hidden, a b d e shows because it is longer. The final test shows a repeat or a prefix
  // of `last`.
  return displayDepth <= 0 || static_cast<std::int64_t>(i) + 1 <= displayDepth ||
         sequence.size() > last.size() || i == sequence.size();
}

void recordSequence(const Group& group, const Sequence& sequence, const Settings& settings,
                    Recorder& recorder) {
  Statistics& statistics = recorder.statistics;

  ++statistics.lengthCounts[static_cast<std::int32_t>(sequence.size())];
  ++statistics.sequencesFound;

  const OrderClass* orderClass = nullptr;
  // Cross numbers come from the order class, counted even where its table
  // is not printed.
  if (settings.orderClassStatistics || settings.crossNumbers)
    orderClass = &orderClassOf(group, sequence, statistics.classes);

  // One map serves both the multiplicity class and the run-length form.
  std::optional<MultiplicityMap> map;
  const MultiplicityClass* multiplicityClass = nullptr;
  if (settings.multiplicityClassStatistics) {
    map.emplace();
    fillMultiplicityMap(settings.elements(), sequence, *map);
    multiplicityClass = &multiplicityClassOf(*map, statistics.classes);
  }

  std::ostringstream line;
  if (settings.format == OutputFormat::RunLength) {
    if (!map) {
      map.emplace();
      fillMultiplicityMap(settings.elements(), sequence, *map);
    }
    writeRunLengthForm(line, group, *map);
  } else {
    writeStandardForm(line, group, sequence);
  }

  if (orderClass != nullptr) {
    ++statistics.orderClassCounts[orderClass];
    if (settings.orderClassStatistics) writeOrderClass(line << '\t', *orderClass);
  }
  if (multiplicityClass != nullptr) {
    ++statistics.multiplicityClassCounts[multiplicityClass];
    writeMultiplicityClass(line << '\t', *multiplicityClass);
  }
  if (settings.crossNumbers)
    line << '\t' << fractionText(crossNumberOf(*orderClass, group.exponent()));
  if (orderClass != nullptr && multiplicityClass != nullptr) {
    ++statistics.combinedClassCounts[CombinedClass{multiplicityClass, orderClass}];
  }

  const std::string text = line.str();

  if (settings.screenDisplay) {
    if (!recorder.lastDisplayedSet) {
      recorder.lastDisplayed = sequence;
      recorder.lastDisplayedSet = true;
    }
    if (displayRuleShows(sequence, recorder.lastDisplayed, settings.displayDepth)) {
      recorder.lastDisplayed = sequence;
      if (recorder.console != nullptr) {
        *recorder.console << text << '\n';
        recorder.console->flush();
      }
    }
  }

  if (settings.sequenceOutput && recorder.sequenceFile != nullptr) {
    *recorder.sequenceFile << text << '\n';
    recorder.sequenceFile->flush();
  }
}

}  // namespace vandric
