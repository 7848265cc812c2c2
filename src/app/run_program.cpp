#include "app/run_program.h"
#include "cli/command_line.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/group_invariants.h"
#include "app/checkpoint_request.h"
#include "app/json_report.h"
#include "app/length_plot.h"
#include "app/output_preflight.h"
#include "app/progress_line.h"
#include "app/progress_log.h"
#include "app/run_summary.h"
#include "base/atomic_file.h"
#include "base/exception.h"
#include "base/output_sink.h"
#include "checkpoints/checkpoint.h"
#include "classes/statistics.h"
#include "classes/statistics_report.h"
#include "cli/help_text.h"
#include "cli/option_table.h"
#include "cli/usage_text.h"
#include "cli/value_readers.h"
#include "config/settings.h"
#include "plan/search_memory.h"
#include "runtime/interrupts.h"
#include "runtime/rank_link.h"
#include "runtime/run_search.h"

namespace vandric {

namespace {

std::string fileProblem(const char* what, const OutputSink& sink) {
  const char* verb = sink.isOpen() || sink.wasOpened() ? "Cannot write " : "Cannot open ";
  std::string text = verb + std::string(what) + " \"" + sink.name() + "\": " + sink.error();
  // A file cut back after a failed write still holds the start of the output,
  // line for line; saying how much of it spares the user counting.
  if (sink.cutToWholeLines()) {
    const std::uint64_t lines = sink.wholeLines();
    text += lines == 0   ? " (the file is left empty)"
            : lines == 1 ? " (the file holds the first whole line)"
                         : " (the file holds the first " + std::to_string(lines) + " whole lines)";
  }
  return text;
}

// What the command line held but the run ignores, one line each on standard
// error, before anything else is printed; --no-warnings keeps them back.
void printWarnings(const RunRequest& request, bool leads) {
  if (!leads || request.warnings.empty() || !request.warningsShown) return;
  std::string text;
  for (const std::string& w : request.warnings) text += w + "\n";
  std::cerr << text << std::flush;
}

// Whether standard error shows the progress line: by default on a terminal,
// unless the atoms scroll by on the same screen ("/D" on a terminal), which
// would cut into the line; the last of --progress and --no-progress decides
// otherwise.
bool progressWanted(const Settings& settings) {
  if (settings.request.progress.has_value()) return *settings.request.progress;
  return ::isatty(2) == 1 && !(settings.screenDisplay && ::isatty(1) == 1);
}

// --output-cap=BYTES: how much output finished ahead of its turn may wait
// before the threads working ahead pause (0: the default). A number of
// bytes, or of KiB, MiB or GiB with K, M or G after it.
std::size_t outputCapOf(const RunRequest& request) {
  if (request.outputCap.empty()) return 0;
  const std::uint64_t cap = readByteSize(request.outputCap, std::uint64_t{1} << 40);
  if (cap == 0)
    throw RefusedRunException(std::string(option::outputCap) + "=" + request.outputCap +
                              ": the cap must be a number of bytes above 0, or of KiB, MiB or GiB "
                              "with K, M or G after it, up to 1T.");
  return static_cast<std::size_t>(cap);
}

const char* signalName(int signal) {
  return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "a signal";
}

// --memory=SIZE or --memory SIZE: the run's memory budget (0: the default,
// a share of what the process may use). The last one given counts; a value
// it refuses is quoted as the command line wrote it.
std::size_t memoryBudgetOf(const std::vector<std::string>& arguments, const RunRequest& request) {
  if (request.memory.empty()) return 0;
  const auto budget =
      static_cast<std::size_t>(readByteSize(request.memory, std::uint64_t{1} << 50));
  if (budget == 0) {
    std::string shown;
    for (const OptionSpan& span : request.options)
      if (span.name == option::memory) {
        shown.clear();
        for (std::size_t i = span.first; i < span.first + span.count; ++i)
          shown += (shown.empty() ? "" : " ") + arguments[i];
      }
    throw RefusedRunException(shown +
                              ": the memory must be a number of bytes above 0, or of KiB, MiB or "
                              "GiB with K, M or G after it, up to 1048576G.");
  }
  return budget;
}

// What a run that was stopped by a signal tells on standard error: how far
// it got and, with a checkpoint, how to go on.
std::string interruptionText(int signal, const SearchOutcome& outcome,
                             const std::string& checkpointFile, const std::string& resumeLine) {
  std::string text = std::string("Interrupted by ") + signalName(signal) +
                     " before the search was complete: " + std::to_string(outcome.partialAtoms) +
                     " atoms counted so far (a partial count).\n";
  if (!checkpointFile.empty() && outcome.checkpointProblem.empty() && outcome.checkpointWritten)
    text += "The checkpoint \"" + checkpointFile +
            "\" holds the search so far; resume it with: " + resumeLine + "\n";
  return text;
}

// A signal that comes once the search is complete waits until the file
// being written is whole: the search's results are all there, and a report
// or statistics file cut anywhere would pass for a whole one. The files not
// begun yet are left out, and the message names them.
std::string heldInterruptionText(int signal, const std::vector<std::string>& leftOut) {
  std::string text = std::string("Interrupted by ") + signalName(signal) +
                     " after the search was complete: the report and the files written are whole";
  for (std::size_t i = 0; i < leftOut.size(); ++i) text += (i == 0 ? "; " : " and ") + leftOut[i];
  if (!leftOut.empty()) text += leftOut.size() == 1 ? " was not written" : " were not written";
  return text + ".\n";
}

// Checks what the command line asks of checkpoints against the run, before
// anything is printed or written: checkpoints only of count-only runs, no
// earlier checkpoint overwritten, and a checkpoint to resume that is whole
// and of this very run.
CheckpointPlan checkpointPlan(const CheckpointRequest& request, const Settings& settings,
                              bool plainSearch, bool alone, SearchCheckpoint& resumed) {
  CheckpointPlan plan;
  if (request.file.empty()) return plan;
  if (settings.sequenceOutput || settings.screenDisplay)
    throw RefusedRunException(
        "Checkpoints are for count-only runs: give \"/OFX\" and leave out \"/D\".");
  struct stat st {};
  if (request.file != request.resumeFile && ::stat(request.file.c_str(), &st) == 0)
    throw RefusedRunException("Checkpoint file \"" + request.file +
                              "\" exists already: continue its run with --resume=" + request.file +
                              ", or remove it first.");
  plan.file = request.file;
  plan.intervalSeconds = request.intervalSeconds;
  if (request.resumeFile.empty()) return plan;
  const std::string from = "Cannot resume from \"" + request.resumeFile + "\": ";
  const std::string problem = readCheckpointFile(request.resumeFile, resumed);
  if (!problem.empty()) throw RefusedRunException(from + "it " + problem + ".");
  SearchLimits limits{.plainSearch = plainSearch};
  const std::string difference =
      resumeDifference(resumed.identity, settings.group(), settings, limits, alone);
  if (!difference.empty())
    throw RefusedRunException(from + "it is of another run (" + difference + ").");
  plan.stabilisers = limits.stabilisers;
  plan.resume = &resumed;
  plan.resumeFile = request.resumeFile;
  return plan;
}

// The run proper. Errors leave as exceptions; the settings, and with them
// the group, are gone before the caller reports them.
int run(const std::string& program, const std::vector<std::string>& arguments, OutputSink& console,
        RankLink* ranks) {
  const bool leads = ranks == nullptr || ranks->leads();
  Settings settings;
  if (arguments.empty()) throw CommandLineException("");
  const RunRequest& request = settings.request;
  try {
    parseCommandLine(arguments, settings);
  } catch (const Exception&) {
    printWarnings(request, leads);
    throw;
  }
  if (request.help) {
    std::cout << helpText() << std::flush;
    return 0;
  }
  if (request.version) {
    std::cout << "Vandric " << VANDRIC_VERSION << "\n" << std::flush;
    return 0;
  }
  printWarnings(request, leads);
  if (!settings.hasGroup()) throw CommandLineException("No group specified from command line!");
  // The index needs every term written as a multiple of one generator.
  if (request.index && settings.group().rank() >= 2) {
    std::string sum;
    for (std::int32_t m : settings.group().moduli())
      if (m > 1) sum += (sum.empty() ? "Z_" : "+Z_") + std::to_string(m);
    throw CommandLineException("The index (--index) is defined here for cyclic groups only; " +
                               sum + " has rank " + std::to_string(settings.group().rank()) + ".");
  }

  const std::string& jsonFile = request.jsonFile;
  if (!jsonFile.empty() && !jsonAvailable())
    throw RunException("This build cannot write JSON: it was built without nlohmann-json.");

  const bool plainSearch = request.plainSearch;
  const std::size_t outputCap = outputCapOf(request);
  const std::size_t memoryBudget = memoryBudgetOf(arguments, request);
  const CheckpointRequest checkpointAsked = checkpointRequest(request);
  const PlotSize plotSize = plotSizeOf(request);
  // The files the run will write, checked before anything is written: two
  // that are one, or one that cannot be made, would lose the search's work.
  const std::vector<OutputFile> outputs =
      leads ? outputFiles(settings, checkpointAsked.file, request.plotFile, jsonFile)
            : std::vector<OutputFile>{};
  refuseSharedFiles(outputs);
  SearchCheckpoint resumed;
  const CheckpointPlan plan =
      leads ? checkpointPlan(checkpointAsked, settings, plainSearch, ranks == nullptr, resumed)
            : CheckpointPlan{};
  console.write(runSummaryText(settings));
  console.flush();
  // A search that cannot fit is refused before the sequence file exists.
  const bool writesLines = settings.screenDisplay || settings.sequenceOutput;
  requireSearchFits(searchFootprint(settings.group(), settings, writesLines), memoryBudget);
  requireCreatable(outputs);

  // Of several ranks, only the leader writes the lines; the others send it
  // theirs.
  OutputSink sequenceFile;
  if (leads && settings.sequenceOutput &&
      !OutputSink::openFile(sequenceFile, settings.sequenceFileName()))
    throw RunException(fileProblem("sequence file", sequenceFile));
  // Every rank starts the search, or none does: a leader that cannot even
  // create the sequence file ends every rank with its status.
  if (ranks != nullptr) {
    const int verdict = ranks->agree(0);
    if (verdict != 0) return verdict;
  }

  // --plain-search searches the whole tree where counting by orbits would
  // apply: the same output, for cross-checking.
  const SearchLimits limits{.memory = memoryBudget,
                            .outputCap = outputCap,
                            .plainSearch = plainSearch,
                            .stabilisers = plan.stabilisers};
  Statistics statistics;
  // The line on standard error while the search runs; cleared before
  // anything else is printed, and by its destructor when an error ends the
  // run.
  // Shared with other ranks, the line is the leader's, drawn where the
  // leader's standard error would show it, with the figures of every rank.
  ProgressLine progressLine(2);
  ProgressLog progressLog(leads);
  const bool lineWanted = leads && progressWanted(settings);
  const bool watched = ranks != nullptr ? ranks->leaderWatches(lineWanted || progressLog.open())
                                        : lineWanted || progressLog.open();
  ProgressReport progress;
  if (watched)
    progress = [&, lineWanted](const ProgressFigures& figures) {
      progressLog.note(figures);
      if (lineWanted) progressLine.show(figures);
    };
  installInterruptHandlers();
  const auto start = std::chrono::steady_clock::now();
  const SearchOutcome outcome = runSearch(
      settings.group(), settings, &console, settings.sequenceOutput ? &sequenceFile : nullptr,
      statistics, limits, plan.file.empty() ? nullptr : &plan, ranks, progress);
  // The handlers stay: a signal from here on is held (see
  // heldInterruptionText).
  progressLine.clear();
  progressLog.end(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  outcome.nodes);
  if (!leads) return 0;
  if (outcome.failedSink != nullptr) throw RunException(fileProblem("sequence file", sequenceFile));
  const std::string checkpointProblem =
      outcome.checkpointProblem.empty()
          ? ""
          : "Cannot write checkpoint file \"" + plan.file + "\": " + outcome.checkpointProblem;
  if (outcome.signal != 0) {
    sequenceFile.close();
    console.flush();
    std::cerr << interruptionText(outcome.signal, outcome, plan.file,
                                  resumeCommandLine(program, arguments, request, plan.file))
              << std::flush;
    if (!checkpointProblem.empty()) throw RunException(checkpointProblem);
    return 128 + outcome.signal;
  }
  // A run that cannot keep the checkpoint it was asked for stops rather than
  // run on unprotected; one whose last checkpoint failed still reports.
  if (!outcome.complete && !checkpointProblem.empty()) throw RunException(checkpointProblem);
  sequenceFile.close();
  if (sequenceFile.failed()) throw RunException(fileProblem("sequence file", sequenceFile));

  // The console gets the whole report even when the statistics file cannot
  // be written; the failure is reported after it.
  std::string report =
      statisticsReportText(settings, statistics, static_cast<std::size_t>(outcome.threads));
  if (request.invariants) report += invariantsReportText(settings, statistics);
  console.write(report);
  console.flush();
  OutputSink statsFile;
  if (OutputSink::openFile(statsFile, settings.statsFileName())) {
    statsFile.write(report);
    statsFile.close();
  }
  if (statsFile.failed()) throw RunException(fileProblem("statistics file", statsFile));
  if (!checkpointProblem.empty()) throw RunException(checkpointProblem);

  // Only a run that completed leaves a picture or a JSON file, and only a
  // whole one.
  const std::string& plotFile = request.plotFile;
  auto held = [&](bool plotLeft, bool jsonLeft) {
    std::vector<std::string> leftOut;
    if (plotLeft) leftOut.push_back("the plot file \"" + plotFile + "\"");
    if (jsonLeft) leftOut.push_back("the JSON file \"" + jsonFile + "\"");
    std::cerr << heldInterruptionText(pendingSignal(), leftOut) << std::flush;
    return 128 + pendingSignal();
  };
  if (pendingSignal() != 0) return held(!plotFile.empty(), !jsonFile.empty());
  if (!plotFile.empty()) {
    const std::string problem =
        writeFileAtomically(plotFile, lengthPlotSvg(settings, statistics, plotSize));
    if (!problem.empty())
      throw RunException("Cannot write plot file \"" + plotFile + "\": " + problem);
    if (pendingSignal() != 0) return held(false, !jsonFile.empty());
  }
  if (!jsonFile.empty()) {
    const RunFacts facts{
        .arguments = arguments,
        .threads = outcome.threads,
        .wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    const std::string problem =
        writeFileAtomically(jsonFile, jsonReportText(settings, statistics, facts));
    if (!problem.empty())
      throw RunException("Cannot write JSON file \"" + jsonFile + "\": " + problem);
  }
  if (pendingSignal() != 0) return held(false, false);
  return 0;
}

constexpr std::string_view notEnoughMemory = "An error occured.  Reason: Not enough memory.\n";

// What standard error tells of the failure that ended the run, and the exit
// status.
std::pair<std::string, int> failureReport(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CommandLineException& e) {
    return {e.reason + "\n\n" + usageText() + "\n", 2};
  } catch (const RefusedRunException& e) {
    return {e.reason + "\n", 2};
  } catch (const Exception& e) {
    return {"An error occured.  Reason: " + e.message() + "\n", 1};
  } catch (const std::bad_alloc&) {
    return {std::string(notEnoughMemory), 1};
  } catch (const std::length_error&) {
    // A size past what can be asked for at all: memory that ran out before
    // it was asked for.
    return {std::string(notEnoughMemory), 1};
  } catch (const std::exception& e) {
    return {std::string("An error occured.  Reason: ") + e.what() + "\n", 1};
  }
}

}  // namespace

int runProgram(int argc, const char* const* argv, RankLink* ranks) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));

  OutputSink console(1, "standard output", false);
  // Of several ranks, only the leader tells what went wrong before the
  // search; whatever fails, every rank learns the leader's verdict.
  const bool leads = ranks == nullptr || ranks->leads();
  auto report = [&](std::string_view text, int status) {
    console.flush();
    if (leads || ranks->agreed()) std::cerr << text << std::flush;
    return ranks != nullptr ? ranks->agree(status) : status;
  };
  std::exception_ptr failure;
  try {
    return run(argc > 0 ? argv[0] : "vandric", arguments, console, ranks);
  } catch (...) {
    failure = std::current_exception();
  }
  // By now every thread of the run has ended and its memory is given back,
  // but the text of a message may still not fit: memory that ran out is
  // then told by a text that needs none.
  std::pair<std::string, int> told;
  try {
    told = failureReport(failure);
  } catch (const std::bad_alloc&) {
    return report(notEnoughMemory, 1);
  }
  return report(told.first, told.second);
}

}  // namespace vandric
