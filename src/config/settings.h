#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/element_choice.h"
#include "config/output_format.h"
#include "config/run_request.h"
#include "group/element.h"
#include "group/group.h"

namespace vandric {

enum class FileNameKind { InputFile = 0, SequenceFile = 1, StatsFile = 2 };

// The run configuration: filled by the option handlers, then only read. It owns
// the group, which stays as its moduli build it, and the run's choice of its
// elements.
class Settings {
 public:
  Settings() = default;
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;
  ~Settings();

  // Builds the group from the moduli, stores it (destroying an earlier one),
  // sets blockSize when it is still 0, and starts the choice of its elements
  // (the forbidden orders kept, the forbidden, leading and required elements
  // of an earlier group dropped). Throws RunException with groupBuildProblem's
  // text for moduli that cannot be built.
  void makeGroup(const std::vector<std::int32_t>& moduli);

  bool hasGroup() const { return group_ != nullptr; }
  const Group& group() const { return *group_; }

  // Recorded in the choice of elements; an order also for a later group.
  void forbidOrder(std::int32_t order) { elements_.forbidOrder(order, group_.get()); }
  // Elements of the group there is.
  void forbidElement(Element e) { elements_.forbidElement(e); }
  void leadWith(Element e) { elements_.lead(e); }
  // Which elements the run takes, and in what order.
  const ElementChoice& elements() const { return elements_; }

  std::string defaultFileName(FileNameKind kind) const;
  std::string inputFileName() const;
  std::string sequenceFileName() const;
  std::string statsFileName() const;
  bool hasInputFile() const { return !inputFileName().empty(); }
  bool hasStatsFile() const { return !statsFileName().empty(); }

  bool hasOrderBound(std::int32_t order) const { return orderBounds.count(order) != 0; }
  // Throws CommandLineException("Error") for an order without a bound.
  std::int32_t orderBound(std::int32_t order) const;

  std::vector<std::string> optionNames;
  // What the long options ask of the run, and the warnings of every option.
  RunRequest request;
  bool crossNumbers = false;
  bool orderClassStatistics = false;
  bool multiplicityClassStatistics = false;
  bool screenDisplay = false;
  bool blockAlgorithm = false;
  bool sequenceOutput = true;
  std::int32_t lowerBound = 1;
  std::int32_t upperBound = 0;
  std::int32_t displayDepth = 0;
  std::int32_t blockSize = 0;
  OutputFormat format = OutputFormat::Standard;
  // Threads for the search; 0 means every core the process may run on.
  std::int32_t threads = 0;
  std::string inputFile;
  std::string sequenceFile;
  std::string statsFile;
  std::set<Element> requiredElements;

 private:
  std::unique_ptr<Group> group_;
  ElementChoice elements_;

 public:
  std::map<std::int32_t, std::int32_t> orderBounds;
};

}  // namespace vandric
