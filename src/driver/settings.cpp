/*
 * Resolves the file names of a run, where a name that was set wins and an empty one falls back to
 * a default. The sequence and stats defaults come from the group's name, so the group must exist
 * first: "2 4" gives "2 4.txt" and "2 4{Stats}.txt".
 */
#include "driver/settings.h"

#include "driver/exception.h"

namespace vandric {

Settings::~Settings() = default;

std::string Settings::defaultFileName(FileNameKind kind) const {
  switch (kind) {
    case FileNameKind::InputFile:
      return "";
    case FileNameKind::SequenceFile:
      return group().name() + ".txt";
    case FileNameKind::StatsFile:
      return group().name() + "{Stats}" + ".txt";
  }
  return "";
}

std::string Settings::inputFileName() const {
  return inputFile.empty() ? defaultFileName(FileNameKind::InputFile) : inputFile;
}

std::string Settings::sequenceFileName() const {
  return sequenceFile.empty() ? defaultFileName(FileNameKind::SequenceFile) : sequenceFile;
}

std::string Settings::statsFileName() const {
  return statsFile.empty() ? defaultFileName(FileNameKind::StatsFile) : statsFile;
}

std::int32_t Settings::orderBound(std::int32_t order) const {
  auto it = orderBounds.find(order);
  // Using find keeps the map unchanged when an order has no bound.
  if (it == orderBounds.end()) throw CommandLineException("Error");
  return it->second;
}

}  // namespace vandric
