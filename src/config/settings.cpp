#include "config/settings.h"

#include <new>

#include "base/exception.h"
#include "group/build_group.h"

namespace vandric {

Settings::~Settings() = default;

void Settings::makeGroup(const std::vector<std::int32_t>& moduli) {
  // Refuse before anything changes, so a refused /G leaves the record intact.
  const std::string problem = groupBuildProblem(moduli);
  if (!problem.empty()) throw RunException(problem);

  // The required elements belong to the old group; they die with it.
  requiredElements.clear();
  group_.reset();
  try {
    group_ = buildGroup(moduli);
    elements_.startGroup(*group_);
    if (blockSize == 0) blockSize = group_->lengthBound() + 1;
  } catch (const std::bad_alloc&) {
    // A half-built group must not be left behind for the search to read.
    group_.reset();
    throw RunException("Not enough memory to build the group.");
  }
}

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
  if (it == orderBounds.end()) throw CommandLineException("Error");
  return it->second;
}

}  // namespace vandric
