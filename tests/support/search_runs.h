#pragma once

// Runs one argument vector through the engine or through the reference search
// and keeps everything observable as text, so that two runs can be compared
// after their settings (and with them the groups and interned classes) are
// gone.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/output_sink.h"
#include "classes/class_tables.h"
#include "classes/statistics.h"
#include "classes/statistics_report.h"
#include "cli/command_line.h"
#include "config/settings.h"
#include "runtime/run_search.h"
#include "support/record_sequence.h"
#include "support/reference_search.h"

namespace vandric::searchcheck {

using Arguments = std::vector<std::string>;
using ClassTable = std::vector<std::pair<std::string, std::int64_t>>;  // in table order

struct RunRecord {
  std::string console;    // displayed lines
  std::string sequences;  // the sequence file
  std::int64_t sequencesFound = 0;
  std::map<std::int32_t, std::int64_t> lengthCounts;
  ClassTable orderClasses;
  ClassTable multiplicityClasses;
  ClassTable combinedClasses;  // multiplicity text, tab, order text
  double sequencesIgnored = 0;
  double branchesPruned = 0;
  std::string report;
  std::uint64_t nodes = 0;
  std::string path;                 // the engine's search loop; empty for the reference
  std::uint64_t overflowAtoms = 0;  // atoms the engine classed from their terms
  std::uint64_t classShares = 0;    // times a thread's class counts went to the run's table
  int threads = 0;                  // the threads the engine ran on
  bool byOrbits = false;            // the engine counted by orbits
  std::size_t splitOrbits = 0;      // ... and split this many by their stabilisers
  bool crossTally = false;          // the engine counted cross numbers without classes
};

inline std::string joinedArguments(const Arguments& arguments) {
  std::string out;
  for (const auto& a : arguments) out += (out.empty() ? "" : " ") + a;
  return out;
}

inline std::string orderClassText(const OrderClass& c) {
  std::ostringstream out;
  writeOrderClass(out, c);
  return out.str();
}

inline std::string multiplicityClassText(const MultiplicityClass& c) {
  std::ostringstream out;
  writeMultiplicityClass(out, c);
  return out.str();
}

inline void keepStatistics(const Settings& settings, const Statistics& statistics,
                           RunRecord& record) {
  record.sequencesFound = statistics.sequencesFound;
  record.lengthCounts = statistics.lengthCounts;
  // Order classes followed only for the cross numbers are not output, and
  // a search may count cross numbers without them.
  if (settings.orderClassStatistics)
    for (const auto& [c, count] : statistics.orderClassCounts)
      record.orderClasses.emplace_back(orderClassText(*c), count);
  for (const auto& [c, count] : statistics.multiplicityClassCounts)
    record.multiplicityClasses.emplace_back(multiplicityClassText(*c), count);
  for (const auto& [c, count] : statistics.combinedClassCounts)
    record.combinedClasses.emplace_back(
        multiplicityClassText(*c.multiplicity) + "\t" + orderClassText(*c.order), count);
  record.sequencesIgnored = statistics.sequencesIgnored;
  record.branchesPruned = statistics.branchesPruned;
  record.report = statisticsReportText(settings, statistics);
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("vandric-search-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(path_);
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The engine with both sinks open on files, as the program runs it: the
// console is always there, and only the settings decide what reaches it.
inline RunRecord runEngine(const Arguments& arguments, const SearchLimits& limits = {},
                           const CheckpointPlan* checkpoints = nullptr) {
  Settings settings;
  parseCommandLine(arguments, settings);
  const TemporaryDirectory directory;
  const auto consolePath = directory.path() / "console.txt";
  const auto sequencePath = directory.path() / "sequences.txt";
  OutputSink console;
  OutputSink sequenceFile;
  OutputSink::openFile(console, consolePath.string());
  OutputSink::openFile(sequenceFile, sequencePath.string());
  Statistics statistics;
  const SearchOutcome outcome = runSearch(settings.group(), settings, &console, &sequenceFile,
                                          statistics, limits, checkpoints);
  console.close();
  sequenceFile.close();
  RunRecord record;
  record.console = fileText(consolePath);
  record.sequences = fileText(sequencePath);
  record.nodes = outcome.nodes;
  record.path = searchPathName(outcome.path);
  record.overflowAtoms = outcome.overflowAtoms;
  record.classShares = outcome.classShares;
  record.threads = outcome.threads;
  record.byOrbits = outcome.byOrbits;
  record.splitOrbits = outcome.splitOrbits;
  record.crossTally = outcome.crossTally;
  keepStatistics(settings, statistics, record);
  return record;
}

inline RunRecord runReference(const Arguments& arguments) {
  Settings settings;
  parseCommandLine(arguments, settings);
  std::ostringstream console;
  std::ostringstream sequenceFile;
  Recorder recorder;
  recorder.console = &console;
  recorder.sequenceFile = &sequenceFile;
  const ReferenceCounts counts = runReferenceSearch(settings.group(), settings, recorder);
  RunRecord record;
  record.console = console.str();
  record.sequences = sequenceFile.str();
  record.nodes = counts.nodes;
  keepStatistics(settings, recorder.statistics, record);
  return record;
}

// Where two texts first differ, by line; empty when they are the same.
inline std::string textDifference(const std::string& what, const std::string& a,
                                  const std::string& b) {
  if (a == b) return "";
  std::istringstream inA(a);
  std::istringstream inB(b);
  std::string lineA;
  std::string lineB;
  for (int line = 1;; ++line) {
    const bool hasA = static_cast<bool>(std::getline(inA, lineA));
    const bool hasB = static_cast<bool>(std::getline(inB, lineB));
    if (!hasA && !hasB) break;
    if (hasA != hasB || lineA != lineB) {
      return what + " differs at line " + std::to_string(line) + ": \"" + (hasA ? lineA : "<end>") +
             "\" vs \"" + (hasB ? lineB : "<end>") + "\"\n";
    }
  }
  return what + " differs in its last line break\n";
}

inline std::string tableText(const ClassTable& table) {
  std::string out;
  for (const auto& [text, count] : table) out += text + " = " + std::to_string(count) + "; ";
  return out;
}

inline std::string lengthText(const std::map<std::int32_t, std::int64_t>& counts) {
  std::string out;
  for (const auto& [length, count] : counts)
    out += std::to_string(length) + ":" + std::to_string(count) + " ";
  return out;
}

// Every difference of what two runs showed and counted, one per line; empty
// when they agree. The nodes are compared too: every path visits the same
// prefixes as the reference, so a count that is off means a pruning rule
// that is off, even where the atoms still come out right (unless one of the
// runs counted by orbits, which searches less of the tree). The path and the
// overflow count are not: they describe how the engine got there.
inline std::string runDifference(const RunRecord& a, const RunRecord& b) {
  std::string out;
  // Counting by orbits searches a part of the tree on purpose.
  if (a.nodes != b.nodes && !a.byOrbits && !b.byOrbits)
    out += "nodes " + std::to_string(a.nodes) + " vs " + std::to_string(b.nodes) + "\n";
  out += textDifference("sequence file", a.sequences, b.sequences);
  out += textDifference("console", a.console, b.console);
  if (a.sequencesFound != b.sequencesFound)
    out += "sequencesFound " + std::to_string(a.sequencesFound) + " vs " +
           std::to_string(b.sequencesFound) + "\n";
  if (a.lengthCounts != b.lengthCounts)
    out += "lengthCounts " + lengthText(a.lengthCounts) + "vs " + lengthText(b.lengthCounts) + "\n";
  const std::pair<const char*, const ClassTable RunRecord::*> tables[] = {
      {"orderClassCounts", &RunRecord::orderClasses},
      {"multiplicityClassCounts", &RunRecord::multiplicityClasses},
      {"combinedClassCounts", &RunRecord::combinedClasses}};
  for (const auto& [name, table] : tables)
    if (a.*table != b.*table)
      out += std::string(name) + " " + tableText(a.*table) + "vs " + tableText(b.*table) + "\n";
  if (a.sequencesIgnored != b.sequencesIgnored)
    out += "sequencesIgnored " + std::to_string(a.sequencesIgnored) + " vs " +
           std::to_string(b.sequencesIgnored) + "\n";
  if (a.branchesPruned != b.branchesPruned)
    out += "branchesPruned " + std::to_string(a.branchesPruned) + " vs " +
           std::to_string(b.branchesPruned) + "\n";
  out += textDifference("report", a.report, b.report);
  return out;
}

}  // namespace vandric::searchcheck
