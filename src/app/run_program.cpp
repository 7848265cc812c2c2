#include "app/run_program.h"
#include "cli/command_line.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/json_report.h"
#include "app/length_plot.h"
#include "app/run_summary.h"
#include "base/atomic_file.h"
#include "base/exception.h"
#include "base/output_sink.h"
#include "classes/statistics.h"
#include "classes/statistics_report.h"
#include "cli/usage_text.h"
#include "config/settings.h"
#include "search/interrupts.h"
#include "search/run_search.h"
#include "search/search_memory.h"

namespace vandric {

namespace {

std::string fileProblem(const char* what, const OutputSink& sink) {
  const char* verb = sink.isOpen() || sink.wasOpened() ? "Cannot write " : "Cannot open ";
  return verb + std::string(what) + " \"" + sink.name() + "\": " + sink.error();
}

bool given(const std::vector<std::string>& arguments, std::string_view longOption) {
  return std::find(arguments.begin(), arguments.end(), longOption) != arguments.end();
}

// What the command line held but the run ignores, one line each on standard
// error, before anything else is printed; --no-warnings keeps them back.
void printWarnings(const Settings& settings, const std::vector<std::string>& arguments) {
  if (settings.warnings.empty() || given(arguments, longOption::noWarnings)) return;
  std::string text;
  for (const std::string& w : settings.warnings) text += w + "\n";
  std::cerr << text << std::flush;
}

// The value of the last --name=value among the arguments, or null.
const std::string* valueOf(const std::vector<std::string>& arguments, std::string_view prefix) {
  const std::string* value = nullptr;
  for (const std::string& a : arguments)
    if (a.size() > prefix.size() && a.compare(0, prefix.size(), prefix) == 0) value = &a;
  return value;
}

// The run proper. Errors leave as exceptions; the settings, and with them
// the group, are gone before the caller reports them.
int run(const std::vector<std::string>& arguments, OutputSink& console) {
  Settings settings;
  if (arguments.empty()) throw CommandLineException("");
  try {
    parseCommandLine(arguments, settings);
  } catch (const Exception&) {
    printWarnings(settings, arguments);
    throw;
  }
  printWarnings(settings, arguments);
  if (!settings.hasGroup()) throw CommandLineException("No group specified from command line!");

  const std::string* jsonArgument = valueOf(arguments, longOption::json);
  const std::string jsonFile =
      jsonArgument != nullptr ? jsonArgument->substr(longOption::json.size()) : "";
  if (!jsonFile.empty() && !jsonAvailable())
    throw RunException("This build cannot write JSON: it was built without nlohmann-json.");

  console.write(runSummaryText(settings));
  console.flush();
  // A search that cannot fit is refused before the sequence file exists.
  const bool writesLines = settings.screenDisplay || settings.sequenceOutput;
  requireSearchFits(searchFootprint(settings.group(), settings, writesLines), 0);

  OutputSink sequenceFile;
  if (settings.sequenceOutput && !OutputSink::openFile(sequenceFile, settings.sequenceFileName()))
    throw RunException(fileProblem("sequence file", sequenceFile));

  // --plain-search searches the whole tree where counting by orbits would
  // apply: the same output, for cross-checking.
  SearchLimits limits;
  limits.plainSearch = given(arguments, longOption::plainSearch);
  Statistics statistics;
  installInterruptHandlers();
  const auto start = std::chrono::steady_clock::now();
  const SearchOutcome outcome =
      runSearch(settings.group(), settings, &console,
                settings.sequenceOutput ? &sequenceFile : nullptr, statistics, limits);
  restoreDefaultInterruptHandlers();
  if (outcome.failedSink != nullptr) throw RunException(fileProblem("sequence file", sequenceFile));
  if (outcome.signal != 0) {
    sequenceFile.close();
    console.flush();
    return 128 + outcome.signal;
  }
  sequenceFile.close();
  if (sequenceFile.failed()) throw RunException(fileProblem("sequence file", sequenceFile));

  // The console gets the whole report even when the statistics file cannot
  // be written; the failure is reported after it.
  const std::string report = statisticsReportText(settings, statistics);
  console.write(report);
  console.flush();
  OutputSink statsFile;
  if (OutputSink::openFile(statsFile, settings.statsFileName())) {
    statsFile.write(report);
    statsFile.close();
  }
  if (statsFile.failed()) throw RunException(fileProblem("statistics file", statsFile));

  // Only a run that completed leaves a picture or a JSON file, and only a
  // whole one.
  if (const std::string* plot = valueOf(arguments, longOption::plot)) {
    const std::string plotFile = plot->substr(longOption::plot.size());
    const std::string problem = writeFileAtomically(plotFile, lengthPlotSvg(settings, statistics));
    if (!problem.empty())
      throw RunException("Cannot write plot file \"" + plotFile + "\": " + problem);
  }
  if (!jsonFile.empty()) {
    RunFacts facts;
    facts.arguments = arguments;
    facts.threads = outcome.threads;
    facts.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string problem =
        writeFileAtomically(jsonFile, jsonReportText(settings, statistics, facts));
    if (!problem.empty())
      throw RunException("Cannot write JSON file \"" + jsonFile + "\": " + problem);
  }
  return 0;
}

}  // namespace

int runProgram(int argc, const char* const* argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  for (const std::string& a : arguments) {
    if (a == longOption::help) {
      std::cout << usageText() << std::flush;
      return 0;
    }
    if (a == longOption::version) {
      std::cout << "Vandric " << VANDRIC_VERSION << "\n" << std::flush;
      return 0;
    }
  }

  OutputSink console(1, "standard output", false);
  auto report = [&](const std::string& text) {
    console.flush();
    std::cerr << text << std::flush;
  };
  try {
    return run(arguments, console);
  } catch (const CommandLineException& e) {
    report(e.reason + "\n\n" + usageText() + "\n");
    return 2;
  } catch (const Exception& e) {
    report("An error occured.  Reason: " + e.message() + "\n");
    return 1;
  } catch (const std::bad_alloc&) {
    report("An error occured.  Reason: Not enough memory.\n");
    return 1;
  } catch (const std::exception& e) {
    report(std::string("An error occured.  Reason: ") + e.what() + "\n");
    return 1;
  }
}

}  // namespace vandric
