// End-to-end tests of what the program checks before it searches: the files
// it will write (none named twice, each one that can be made) and the thread
// count. The built program runs as a user runs it.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace vandric::e2e {
namespace {

using Arguments = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string binary = VANDRIC_BINARY;

std::string commandLineError(const std::string& reason) {
  return reason + "\n\n" + readWholeFile(fs::path(VANDRIC_GOLDEN_DIR) / "usage.txt") + "\n";
}

std::string runError(const std::string& reason) {
  return "An error occured.  Reason: " + reason + "\n";
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The summary of a run over Z_5, printed before the files are checked.
std::string z5Summary(const std::string& sequenceFile, const std::string& statsFile) {
  return "Group: 5\n"
         "Order of group: 5\n"
         "Number of available sequence elements: 4\n"
         "No input file specified.  Calculating...\n" +
         (sequenceFile.empty() ? "" : "Sending sequence output to " + sequenceFile + "\n") +
         "Sending statistics output to " + statsFile +
         "\n"
         "Display Format: Standard Format\n";
}

// Everything under a directory: each file's content, each link's target.
std::map<fs::path, std::string> treeOf(const fs::path& dir) {
  std::map<fs::path, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    tree[entry.path()] = entry.is_symlink()     ? "-> " + fs::read_symlink(entry.path()).string()
                         : entry.is_directory() ? "<directory>"
                                                : readWholeFile(entry.path());
  return tree;
}

// Files outside the run's working directory that the cases name, made before
// they run; after each, the directory must hold the same, as the run wrote
// nothing.
class Outside {
 public:
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  std::string file(const std::string& name, const std::string& text) {
    writeFile(dir_.path() / name, text);
    return path(name);
  }
  void keep() { before_ = treeOf(dir_.path()); }
  void expectUntouched() const { EXPECT_EQ(treeOf(dir_.path()), before_); }

 private:
  ScratchDir dir_;
  std::map<fs::path, std::string> before_;
};

// Two outputs of one run that name one file: a command-line error before
// anything is printed or written, whichever two they are and however the
// names are spelled. At the parent commit each of these ran and one output
// overwrote the other (exit 0).
TEST(E2eOutputPreflightTest, TwoOutputsThatAreOneFileAreRefused) {
  Outside outside;
  fs::create_directory(outside.path("sub"));
  const std::string kept = outside.file("kept.txt", "an earlier run's statistics\n");
  const std::string hardLink = outside.path("hard.txt");
  const std::string softLink = outside.path("soft.txt");
  fs::create_hard_link(kept, hardLink);
  fs::create_symlink(kept, softLink);
  const std::string fresh = outside.path("fresh.txt");
  const std::string freshAgain = outside.path("sub/../fresh.txt");
  outside.keep();

  const auto both = [](const char* a, const char* b, const std::string& name) {
    return std::string("The ") + a + " and the " + b + " are both \"" + name +
           "\"; each output needs a file of its own.";
  };
  const auto one = [](const char* a, const std::string& nameA, const char* b,
                      const std::string& nameB) {
    return std::string("The ") + a + " \"" + nameA + "\" and the " + b + " \"" + nameB +
           "\" are one file; each output needs a file of its own.";
  };
  const char* seq = "sequence file";
  const char* stats = "statistics file";
  const char* json = "JSON file";
  const char* plot = "plot file";
  const char* checkpoint = "checkpoint file";
  const struct {
    Arguments arguments;
    std::string reason;
  } cases[] = {
      // Each pair of kinds.
      {{"/G[5]", "/OF[x]", "/OFS[x]"}, both(seq, stats, "x")},
      {{"/G[5]", "/OF[x]", "--json=x"}, both(seq, json, "x")},
      {{"/G[5]", "/OF[x]", "--plot=x"}, both(seq, plot, "x")},
      {{"/G[5]", "/OF[x]", "--checkpoint=x"}, both(seq, checkpoint, "x")},
      {{"/G[5]", "/OFX", "/OFS[x]", "--checkpoint=x"}, both(checkpoint, stats, "x")},
      {{"/G[5]", "/OFS[x]", "--plot=x"}, both(stats, plot, "x")},
      {{"/G[5]", "/OFS[x]", "--json=x"}, both(stats, json, "x")},
      {{"/G[5]", "/OFX", "--checkpoint=x", "--plot=x"}, both(checkpoint, plot, "x")},
      {{"/G[5]", "/OFX", "--checkpoint=x", "--json=x"}, both(checkpoint, json, "x")},
      {{"/G[5]", "--plot=x", "--json=x"}, both(plot, json, "x")},
      // The checkpoint a resumed run goes on writing, not yet there.
      {{"/G[5]", "/OFX", "--resume=x", "--json=x"}, both(checkpoint, json, "x")},
      // A default name given to the other file.
      {{"/G[5]", "/OFS[5.txt]"}, both(seq, stats, "5.txt")},
      {{"/G[5]", "/OF[5{Stats}.txt]"}, both(seq, stats, "5{Stats}.txt")},
      {{"/G[5]", "/OFX", "--json=5{Stats}.txt"}, both(stats, json, "5{Stats}.txt")},
      // One name spelled two ways, the file not there yet.
      {{"/G[5]", "/OF[x]", "/OFS[./x]"}, one(seq, "x", stats, "./x")},
      {{"/G[5]", "/OF[" + fresh + "]", "--plot=" + freshAgain}, one(seq, fresh, plot, freshAgain)},
      {{"/G[5]", "/OF[nodir/x]", "/OFS[nodir/./x]"}, one(seq, "nodir/x", stats, "nodir/./x")},
      // One existing file reached by two names.
      {{"/G[5]", "/OFX", "/OFS[" + kept + "]", "--json=" + hardLink},
       one(stats, kept, json, hardLink)},
      {{"/G[5]", "/OF[" + softLink + "]", "/OFS[" + hardLink + "]"},
       one(seq, softLink, stats, hardLink)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Outcome got = runToEnd(binary, c.arguments);
    EXPECT_EQ(got.exitCode, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, commandLineError(c.reason));
    EXPECT_TRUE(got.files.empty());
    outside.expectUntouched();
  }
}

// Outputs that only look alike, or that share a device where nothing is lost,
// are no error.
TEST(E2eOutputPreflightTest, DistinctFilesAndSharedDevicesAreTaken) {
  for (const Arguments& arguments :
       {Arguments{"/G[5]", "/OF[x]", "/OFS[x.txt]", "--json=x.json", "--plot=x.svg"},
        Arguments{"/G[5]", "/OF[/dev/null]", "/OFS[/dev/null]"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const Outcome got = runToEnd(binary, arguments);
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.err, "");
  }
}

// Each output the run will write that cannot be made ends the run before the
// search, with the message its failure gives after the search: the summary,
// then the error, and nothing else printed or written. A search that ran
// would have made the sequence file (opened before it starts) and printed
// the report; at the parent commit each of these did, and only the checkpoint
// failed before the report. Files already there are left as they were.
TEST(E2eOutputPreflightTest, AnOutputThatCannotBeMadeEndsTheRunBeforeTheSearch) {
  Outside outside;
  const std::string oldSequences = outside.file("old.txt", "1 + 4\n");
  const std::string oldStats = outside.file("old{Stats}.txt", "an earlier report\n");
  outside.keep();
  const std::string noEntry = std::strerror(ENOENT);
  const std::string isDirectory = std::strerror(EISDIR);
  const struct {
    Arguments arguments;
    std::string out;
    std::string error;
  } cases[] = {
      {{"/G[5]", "/OFS[nodir/s.txt]"},
       z5Summary("5.txt", "nodir/s.txt"),
       "Cannot open statistics file \"nodir/s.txt\": " + noEntry},
      {{"/G[5]", "/OFS[.]"},
       z5Summary("5.txt", "."),
       "Cannot open statistics file \".\": " + isDirectory},
      {{"/G[5]", "--json=nodir/x.json"},
       z5Summary("5.txt", "5{Stats}.txt"),
       "Cannot write JSON file \"nodir/x.json\": " + noEntry},
      {{"/G[5]", "--json=."},
       z5Summary("5.txt", "5{Stats}.txt"),
       "Cannot write JSON file \".\": " + isDirectory},
      {{"/G[5]", "--plot=nodir/x.svg"},
       z5Summary("5.txt", "5{Stats}.txt"),
       "Cannot write plot file \"nodir/x.svg\": " + noEntry},
      {{"/G[5]", "/OFX", "--checkpoint=nodir/c"},
       z5Summary("", "5{Stats}.txt"),
       "Cannot write checkpoint file \"nodir/c\": " + noEntry},
      // The sequence and statistics files of an earlier run are not
      // truncated for a run that stops before it writes them.
      {{"/G[5]", "/OF[" + oldSequences + "]", "/OFS[" + oldStats + "]", "--json=nodir/x.json"},
       z5Summary(oldSequences, oldStats),
       "Cannot write JSON file \"nodir/x.json\": " + noEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Outcome got = runToEnd(binary, c.arguments);
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, runError(c.error));
    EXPECT_TRUE(got.files.empty()) << "files made";
    outside.expectUntouched();
  }
}

int coresOfThisProcess() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The threads the JSON file says the search ran on.
int threadsRun(const Outcome& run) {
  const std::string& json = run.files.at("run.json");
  const std::size_t at = json.find("\"threads\": ");
  return at == std::string::npos ? -1 : std::stoi(json.substr(at + 11));
}

// A thread count above 4 per core the process may run on (which the child
// inherits from this test) is reduced to that, with a warning; the output is
// that of the default count. At the parent commit "/T99999" started tens of
// thousands of threads.
TEST(E2eOutputPreflightTest, FarMoreThreadsThanCoresAreReducedWithAWarning) {
  const int cores = coresOfThisProcess();
  ASSERT_GT(cores, 0);
  const int cap = 4 * cores;
  const Arguments common = {"/G[12]", "/OFX", "--json=run.json"};
  const Outcome plain = runToEnd(binary, common);
  ASSERT_EQ(plain.exitCode, 0);
  const std::string warning = ": more than 4 threads per core the process may run on (" +
                              std::to_string(cores) + (cores == 1 ? " core" : " cores") +
                              "); the search runs on " + std::to_string(cap) + "\n";
  const struct {
    std::string threads;
    std::string err;
  } cases[] = {
      {"/T99999", "warning: \"/T99999\"" + warning},
      {"/T" + std::to_string(cap + 1), "warning: \"/T" + std::to_string(cap + 1) + "\"" + warning},
      {"/T" + std::to_string(cap), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threads);
    Arguments arguments = common;
    arguments.push_back(c.threads);
    const Outcome got = runToEnd(binary, arguments);
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.out, plain.out);
    ASSERT_EQ(got.files.count("12{Stats}.txt"), 1U);
    EXPECT_EQ(got.files.at("12{Stats}.txt"), plain.files.at("12{Stats}.txt"));
    EXPECT_GE(threadsRun(got), 1);
    EXPECT_LE(threadsRun(got), cap);
    arguments.push_back("--no-warnings");
    EXPECT_EQ(runToEnd(binary, arguments).err, "");
  }
}

}  // namespace
}  // namespace vandric::e2e
