// Prints, per case: atoms, nodes, seconds, nodes per second, and where it
// applies the speedup over the single-threaded run or the time of copying
// the sequence file with cp. Figures to compare from run to run; nothing here
// passes or fails.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/output_sink.h"
#include "classes/statistics.h"
#include "cli/command_line.h"
#include "config/settings.h"
#include "runtime/run_search.h"
#include "support/record_sequence.h"
#include "support/reference_search.h"

using namespace vandric;

namespace {

struct Figures {
  std::int64_t atoms = 0;
  std::uint64_t nodes = 0;
  double seconds = 0;
  std::string path = "reference";
};

Figures runOnce(const std::vector<std::string>& arguments, const std::string& sequencePath,
                bool plain) {
  Settings settings;
  parseCommandLine(arguments, settings);
  Statistics statistics;
  OutputSink file;
  OutputSink* sequenceFile = nullptr;
  if (!sequencePath.empty() && OutputSink::openFile(file, sequencePath)) sequenceFile = &file;
  const auto start = std::chrono::steady_clock::now();
  SearchLimits limits;
  limits.plainSearch = plain;
  const SearchOutcome outcome =
      runSearch(settings.group(), settings, nullptr, sequenceFile, statistics, limits);
  file.close();
  const auto stop = std::chrono::steady_clock::now();
  return {statistics.sequencesFound, outcome.nodes,
          std::chrono::duration<double>(stop - start).count(),
          std::string(searchPathName(outcome.path)) + (outcome.byOrbits ? "/orbits" : "")};
}

// The plain reference search over the same settings, count only.
Figures runReference(const std::vector<std::string>& arguments) {
  Settings settings;
  parseCommandLine(arguments, settings);
  Recorder recorder;
  const auto start = std::chrono::steady_clock::now();
  const ReferenceCounts counts = runReferenceSearch(settings.group(), settings, recorder);
  const auto stop = std::chrono::steady_clock::now();
  return {recorder.statistics.sequencesFound, counts.nodes,
          std::chrono::duration<double>(stop - start).count()};
}

// Small cases are timed as the best of several runs, so that the figure is
// the search and not the noise of a busy machine.
// `plain` searches the whole tree where counting by orbits would apply.
Figures runCase(const std::vector<std::string>& arguments, const std::string& sequencePath = "",
                bool plain = false) {
  Figures best = runOnce(arguments, sequencePath, plain);
  for (int i = 1; i < 5 && best.seconds < 2.0; ++i) {
    const Figures again = runOnce(arguments, sequencePath, plain);
    if (again.seconds < best.seconds) best = again;
  }
  return best;
}

std::string joined(const std::vector<std::string>& arguments) {
  std::string out;
  for (const auto& a : arguments) out += (out.empty() ? "" : " ") + a;
  return out;
}

void print(const std::string& label, const Figures& f, const std::string& extra = "") {
  std::printf("%-40s %-13s atoms %12lld  nodes %13llu  %8.3f s  %7.1f M nodes/s  %s\n",
              label.c_str(), f.path.c_str(), static_cast<long long>(f.atoms),
              static_cast<unsigned long long>(f.nodes), f.seconds,
              f.seconds > 0 ? f.nodes / f.seconds / 1e6 : 0.0, extra.c_str());
  std::fflush(stdout);
}

double timeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The speedup a machine allows: `copies` one-thread runs of the program at
// once, each its own process with nothing shared, against one alone (best of
// three rounds each). On a shared or virtual machine the processors slow
// down together, and a search on that many threads can hardly beat this
// figure (it may a little: its threads share the tables in the cache).
void printCeiling(const std::string& group, int copies, const std::filesystem::path& dir) {
  // Each copy in a directory of its own, for its statistics file.
  const std::string run = "'" VANDRIC_PROGRAM "' '" + group + "' /OFX /T1 >/dev/null";
  const std::string one = "cd '" + dir.string() + "' && " + run;
  const std::string many = "cd '" + dir.string() + "' && for i in $(seq " + std::to_string(copies) +
                           "); do (mkdir -p c$i && cd c$i && " + run + ") & done; wait";
  double alone = 1e9;
  double together = 1e9;
  for (int round = 0; round < 3; ++round) {
    const double a = timeCommand(one);
    const double b = timeCommand(many);
    if (a < 0 || b < 0) {
      std::printf("the machine's ceiling, %s: the program did not run\n", group.c_str());
      return;
    }
    alone = std::min(alone, a);
    together = std::min(together, b);
  }
  std::printf("%-40s %d one-thread runs at once %.3f s, one alone %.3f s: ceiling %.1fx\n",
              ("the machine's ceiling, " + group).c_str(), copies, together, alone,
              copies * alone / together);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const int cores = availableCores();
  std::printf("cores available: %d\n\n== count only, one thread, the whole tree\n", cores);
  std::vector<const char*> countGroups = {"/G[28]",    "/G[40]",  "/G[50]",         "/G[2 2 2 2 2]",
                                          "/G[3 3 3]", "/G[4 4]", "/G[2 2 2 2 2 2]"};
  if (!quick) countGroups.push_back("/G[64]");
  for (const char* g : countGroups) {
    const std::vector<std::string> args = {g, "/OFX", "/T1"};
    const Figures engine = runCase(args, "", true);
    std::string extra;
    // The reference search copies its sets at every node; it finishes in
    // reasonable time only on the smaller trees.
    if (engine.nodes < 1000000) {
      const Figures reference = runReference(args);
      char text[96];
      std::snprintf(text, sizeof text, "reference %.3f s, speedup %.0fx%s", reference.seconds,
                    reference.seconds / engine.seconds,
                    reference.atoms == engine.atoms && reference.nodes == engine.nodes
                        ? ""
                        : " (COUNTS DIFFER)");
      extra = text;
    }
    print(joined(args), engine, extra);
  }

  // Sets of three or four words take the count loop; a length bound keeps
  // these runs short.
  std::printf("\n== count only, one thread, more than 128 elements\n");
  {
    std::vector<std::pair<const char*, const char*>> wideCases = {{"/G[150]", "/BU5"}};
    if (!quick)
      wideCases.insert(wideCases.end(), {{"/G[150]", "/BU6"},
                                         {"/G[2 2 2 2 2 2 2 2]", "/BU5"},
                                         {"/G[2 2 2 2 2 2 2 2]", "/BU6"},
                                         {"/G[2 2 2 2 2 2 2 2 2]", "/BU5"}});
    for (const auto& [g, bound] : wideCases) {
      const std::vector<std::string> args = {g, bound, "/OFX", "/T1"};
      const Figures whole = runCase(args, "", true);
      const Figures orbits = runCase(args);
      print(joined(args), whole);
      char extra[96];
      std::snprintf(extra, sizeof extra, "%.1fx less time%s", whole.seconds / orbits.seconds,
                    whole.atoms == orbits.atoms ? "" : " (COUNTS DIFFER)");
      print(joined(args) + " by orbits", orbits, extra);
    }
  }

  std::printf("\n== count only: by orbits against the whole tree\n");
  {
    std::vector<std::pair<const char*, const char*>> orbitCases = {
        {"/G[50]", "/T1"}, {"/G[2 2 2 2 2 2]", "/T1"}, {"/G[2 2 2 2 2 2]", "/T0"}};
    if (!quick) {
      orbitCases.insert(
          orbitCases.end(),
          {{"/G[64]", "/T1"}, {"/G[64]", "/T0"}, {"/G[3 3 3 3]", "/T1"}, {"/G[3 3 3 3]", "/T0"}});
    }
    for (const auto& [g, threads] : orbitCases) {
      const std::vector<std::string> args = {g, "/OFX", threads};
      const Figures whole = runCase(args, "", true);
      const Figures orbits = runCase(args);
      print(joined(args), whole);
      char extra[96];
      std::snprintf(extra, sizeof extra, "%.1fx fewer nodes, %.1fx less time%s",
                    static_cast<double>(whole.nodes) / static_cast<double>(orbits.nodes),
                    whole.seconds / orbits.seconds,
                    whole.atoms == orbits.atoms ? "" : " (COUNTS DIFFER)");
      print(joined(args) + " by orbits", orbits, extra);
    }
  }

  std::printf("\n== order and multiplicity classes\n");
  {
    std::vector<std::pair<const char*, const char*>> classCases = {{"/G[50]", "/T1"},
                                                                   {"/G[2 2 2 2 2 2]", "/T1"}};
    if (!quick) classCases.push_back({"/G[3 3 3 3]", "/T0"});
    for (const auto& [g, threads] : classCases) {
      const Figures plain = runCase({g, "/OFX", threads});
      const Figures classes = runCase({g, "/OFX", "/O", "/M", threads});
      print(joined({g, "/OFX", threads}), plain);
      char ratio[64];
      std::snprintf(ratio, sizeof ratio, "%.2fx the time without classes",
                    classes.seconds / plain.seconds);
      print(joined({g, "/OFX", "/O", "/M", threads}), classes, ratio);
    }
  }

  // Cross numbers count every atom's value where count-only counts a node's
  // atoms with one population count; over orbits split by their stabilisers
  // (Z_3^4) they come from the order classes.
  std::printf("\n== cross numbers\n");
  {
    std::vector<std::pair<const char*, const char*>> crossCases = {
        {"/G[50]", "/T1"}, {"/G[50]", "/T0"}, {"/G[3 3 3 3]", "/T0"}};
    if (!quick) crossCases.insert(crossCases.end(), {{"/G[64]", "/T1"}, {"/G[64]", "/T0"}});
    for (const auto& [g, threads] : crossCases) {
      const Figures plain = runCase({g, "/OFX", threads});
      const Figures cross = runCase({g, "/OFX", "/C", threads});
      print(joined({g, "/OFX", threads}), plain);
      char ratio[64];
      std::snprintf(ratio, sizeof ratio, "%.2fx the time without cross numbers",
                    cross.seconds / plain.seconds);
      print(joined({g, "/OFX", "/C", threads}), cross, ratio);
    }
  }

  const auto dir =
      std::filesystem::temp_directory_path() / ("vandric-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::printf("\n== sequence file written\n");
  for (const char* threads : {"/T1", "/T0"}) {
    const std::string path = (dir / "40.txt").string();
    const Figures f = runCase({"/G[40]", threads}, path);
    const double cp = timeCommand("cp '" + path + "' '" + (dir / "copy.txt").string() + "'");
    char extra[96];
    std::snprintf(extra, sizeof extra, "%.1f MB, cp %.3f s, %.2fx cp",
                  std::filesystem::file_size(path) / 1e6, cp, f.seconds / cp);
    print(std::string("/G[40] ") + threads + " (file)", f, extra);
  }
  if (!quick) {
    const std::string path = (dir / "50.txt").string();
    const Figures one = runCase({"/G[50]", "/T1"}, path);
    const Figures all = runCase({"/G[50]", "/T0"}, path);
    const double cp = timeCommand("cp '" + path + "' '" + (dir / "copy.txt").string() + "'");
    print("/G[50] /T1 (file)", one);
    char extra[96];
    std::snprintf(extra, sizeof extra, "speedup %.1fx, %.1f MB, cp %.3f s",
                  one.seconds / all.seconds, std::filesystem::file_size(path) / 1e6, cp);
    print("/G[50] all threads (file)", all, extra);
  }
  if (!quick) {
    for (const char* g : {"/G[64]", "/G[3 3 3 3]"}) {
      std::printf("\n== %s count only, by threads\n", g);
      double base = 0;
      std::vector<int> counts = {1, 2, 4, 8};
      if (cores != 8) counts.push_back(cores);
      for (int t : counts) {
        const std::vector<std::string> args = {g, "/OFX", "/T" + std::to_string(t)};
        const Figures f = runCase(args);
        if (t == 1) base = f.seconds;
        char extra[64];
        std::snprintf(extra, sizeof extra, "speedup %.1fx", base / f.seconds);
        print(joined(args), f, extra);
      }
      printCeiling(g, cores, dir);
    }
  }
  std::filesystem::remove_all(dir);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak memory %.1f MB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
