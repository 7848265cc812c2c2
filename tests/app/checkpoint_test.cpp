// Checkpoints and resume, with the real program: runs killed at random
// moments and resumed end with the bytes of an uninterrupted run; what
// cannot be resumed is refused and left as it is; a checkpoint that cannot
// be written stops the run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/checkpoint_request.h"
#include "cli/command_line.h"
#include "config/settings.h"
#include "support/checkpoint_copies.h"
#include "support/run_binary.h"
#include "support/small_file_system.h"

namespace vandric::e2e {
namespace {

const std::string binary = VANDRIC_BINARY;
using Arguments = std::vector<std::string>;

Arguments with(Arguments arguments, const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

std::string statsOf(const Outcome& o) {
  for (const auto& [name, content] : o.files)
    if (name.find("{Stats}") != std::string::npos) return content;
  return "(no statistics file)";
}

// Whether `text` is `before`, a number and `after`.
bool holdsNumberBetween(const std::string& text, const std::string& before,
                        const std::string& after) {
  if (text.size() <= before.size() + after.size() || text.compare(0, before.size(), before) != 0 ||
      text.compare(text.size() - after.size(), after.size(), after) != 0)
    return false;
  const std::string number = text.substr(before.size(), text.size() - before.size() - after.size());
  return number.find_first_not_of("0123456789") == std::string::npos;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Waits until `path` exists, for as long as `run` goes on; whether it does.
bool appears(const std::string& path, const BinaryRun& run) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::filesystem::exists(path)) {
    if (!run.running() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The atoms a checkpoint of a search of the whole tree holds.
std::string atomsHeldBy(const std::string& file) {
  SearchCheckpoint checkpoint;
  const std::string problem = decodeCheckpoint(readWholeFile(file), checkpoint);
  return problem.empty() ? std::to_string(checkpoint.counts.found) : problem;
}

// Killed with SIGKILL at random moments, resumed, killed again, on 1 to 4
// threads, with checkpoints every few milliseconds: the last resume prints
// and writes what the run prints and writes when nothing stops it.
TEST(CheckpointTest, KilledAndResumedRunsEndWithTheUninterruptedBytes) {
  const std::vector<Arguments> runs = {
      {"/G[40]", "/OFX", "/O", "/M"},
      {"/G[2 2 2 2 2]", "/OFX", "/O", "/M"},
      {"/G[3 3 3]", "/OFX", "/O", "/M"},
      // Orbits split by their stabilisers.
      {"/G[3 3 3 3]", "/OFX", "/BU7"},
      // The whole tree, and a restricted run on the ordered loop.
      {"/G[44]", "/OFX", "/M", "--plain-search"},
      {"/G[40]", "/OFX", "/RE[5]", "/O"},
      // Sets of several words.
      {"/G[150]", "/OFX", "/BU4", "/M"},
      // The atoms by index, by orbits and on the whole tree.
      {"/G[48]", "/OFX", "--index", "/C"},
      {"/G[130]", "/OFX", "/BU5", "--index", "--plain-search"},
      // A run that lasts: Z_52 on the whole tree searches for a second or
      // more, so the first kill, which comes within 50 ms of its first
      // checkpoint, lands while it searches however busy the machine.
      {"/G[52]", "/OFX", "/M", "--plain-search"},
  };
  std::mt19937 random(20261222);
  int killedMidway = 0;
  for (const Arguments& arguments : runs) {
    SCOPED_TRACE(arguments[0] + " " + arguments.back());
    const auto started = std::chrono::steady_clock::now();
    const Outcome whole = runToEnd(binary, with(arguments, {"/T2"}));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(whole.exitCode, 0) << whole.err;

    ScratchDir dir;
    const std::string file = (dir.path() / "run.ckpt").string();
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    for (int round = 0; round < 4; ++round) {
      const bool fresh = !std::filesystem::exists(file);
      const std::string threads = "/T" + std::to_string(1 + random() % 4);
      BinaryRun run(binary, with(arguments, {threads, "--checkpoint-interval=0.005",
                                             (fresh ? "--checkpoint=" : "--resume=") + file}));
      // The first kill of each run comes once its first checkpoint is
      // written (a run killed before has nothing to resume); later ones at
      // any moment.
      if (round == 0 && appears(file, run))
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 50000));
      else
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (span + 1)));
      run.sendSignal(SIGKILL);
      run.wait();
      if (run.killedBy() == SIGKILL && std::filesystem::exists(file)) ++killedMidway;
    }
    // Every kill may have come before the first checkpoint was written.
    const bool any = std::filesystem::exists(file);
    const Outcome resumed =
        runToEnd(binary, with(arguments, {"/T3", (any ? "--resume=" : "--checkpoint=") + file}));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(resumed.out, whole.out);
    EXPECT_EQ(resumed.err, "");
    EXPECT_EQ(statsOf(resumed), statsOf(whole));
    // A finished run, resumed, prints its report again.
    const Outcome again = runToEnd(binary, with(arguments, {"/T1", "--resume=" + file}));
    EXPECT_EQ(again.out, whole.out);
    EXPECT_EQ(statsOf(again), statsOf(whole));
  }
  EXPECT_GT(killedMidway, 0) << "no kill landed while a run was searching";
}

// A checkpoint of a program that counted by orbits without splitting them
// by their stabilisers (its run names its search "by orbits") resumes that
// way, to the bytes of the uninterrupted run. Z_3^4 unbounded searches for
// a tenth of a second and more (whole orbits take longer than split ones),
// while the first checkpoint after the start comes some 10 ms after the
// threads begin: copies are taken midway however busy the machine.
TEST(CheckpointTest, ACheckpointOfOrbitsNotSplitResumesAsItWasSearched) {
  const Arguments arguments = {"/G[3 3 3 3]", "/OFX", "/T2"};
  const Outcome whole = runToEnd(binary, arguments);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  ScratchDir dir;
  SearchLimits unsplit;
  unsplit.stabilisers = false;
  // The run records the identity of the plan it searches by: by orbits.
  CheckpointPlan plan = searchcheck::pausingPlan(arguments, unsplit, dir.path() / "all.ckpt");
  searchcheck::CheckpointCopies copying(plan.file);
  const searchcheck::RunRecord run = searchcheck::runEngine(arguments, unsplit, &plan);
  EXPECT_EQ(run.splitOrbits, 0u);
  int resumed = 0;
  for (const std::string& copy : copying.stop()) {
    SearchCheckpoint checkpoint;
    ASSERT_EQ(decodeCheckpoint(copy, checkpoint), "");
    if (checkpoint.finished || checkpoint.pending.size() < 2) continue;
    EXPECT_EQ(checkpoint.identity.back().second, "by orbits");
    const std::string file = (dir.path() / "old.ckpt").string();
    writeFile(file, copy);
    const Outcome rest = runToEnd(binary, with(arguments, {"--resume=" + file}));
    EXPECT_EQ(rest.exitCode, 0) << rest.err;
    EXPECT_EQ(rest.out, whole.out);
    EXPECT_EQ(statsOf(rest), statsOf(whole));
    if (++resumed == 2) break;
  }
  EXPECT_GT(resumed, 0) << "no checkpoint was caught midway";
}

// An interrupt writes a last checkpoint and says how far the run got and how
// to go on: the count it prints is the one the checkpoint holds, and the
// command it gives resumes the run to the uninterrupted bytes.
TEST(CheckpointTest, AnInterruptTellsThePartialCountAndTheResumeCommand) {
  const Arguments arguments = {"/G[64]", "/OFX", "/T2", "--plain-search"};
  ScratchDir dir;
  const std::string file = (dir.path() / "z64.ckpt").string();
  BinaryRun run(binary, with(arguments, {"--checkpoint=" + file, "--checkpoint-interval=0.05"}));
  // The signal goes once the run has written its first checkpoint, and so
  // has its handlers in place; Z_64 on the whole tree and two threads then
  // searches on for seconds (3 s on a busy machine), far past the signal.
  ASSERT_TRUE(appears(file, run)) << run.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  run.sendSignal(SIGINT);
  run.wait();
  ASSERT_EQ(run.exitCode(), 130) << run.err();
  const std::string count = atomsHeldBy(file);
  EXPECT_EQ(run.err(),
            "Interrupted by SIGINT before the search was complete: " + count +
                " atoms counted so far (a partial count).\nThe checkpoint \"" + file +
                "\" holds the search so far; resume it with: " + binary +
                " '/G[64]' /OFX /T2 --plain-search --checkpoint-interval=0.05 --resume=" + file +
                "\n");
  EXPECT_NE(count, "0") << "interrupted before it searched";
  std::vector<std::string> created = run.createdFiles();
  EXPECT_EQ(created, std::vector<std::string>{}) << "an interrupted run wrote a report";

  const Outcome resumed =
      runToEnd(binary, {"/G[64]", "/OFX", "/T4", "--plain-search", "--resume=" + file});
  const Outcome whole = runToEnd(binary, {"/G[64]", "/OFX"});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(resumed.out, whole.out);
  EXPECT_EQ(statsOf(resumed), statsOf(whole));
}

// The command that resumes a run repeats its arguments but the checkpoint
// options, with the values they took in either form; an argument that a
// bracket list took up is part of that value, whatever it begins with.
TEST(CheckpointTest, TheResumeCommandLeavesOutTheCheckpointOptionsInEitherForm) {
  const struct {
    Arguments arguments;
    std::string line;
  } cases[] = {
      {{"/G[64]", "/OFX", "--checkpoint=c.ckpt", "/T2"},
       "vandric '/G[64]' /OFX /T2 --resume=c.ckpt"},
      {{"/G[64]", "--checkpoint", "c.ckpt", "/OFX", "--checkpoint-interval", "5"},
       "vandric '/G[64]' /OFX --checkpoint-interval 5 --resume=c.ckpt"},
      {{"--resume", "c.ckpt", "/G[64]", "/OFX", "--checkpoint", "d ckpt"},
       "vandric '/G[64]' /OFX '--resume=d ckpt'"},
      {{"/G[64]", "/OFS[s", "--resume=x]", "/OFX", "--checkpoint=c.ckpt"},
       "vandric '/G[64]' '/OFS[s' '--resume=x]' /OFX --resume=c.ckpt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Settings settings;
    parseCommandLine(c.arguments, settings);
    const CheckpointRequest request = checkpointRequest(settings.request);
    EXPECT_EQ(resumeCommandLine("vandric", c.arguments, settings.request, request.file), c.line);
  }
}

// Z_100 over the whole tree takes hours on two threads: the run is still
// searching when the signal comes, however busy the machine.
TEST(CheckpointTest, AnInterruptWithoutCheckpointTellsThePartialCount) {
  BinaryRun run(binary, {"/G[100]", "/OFX", "/T2", "--plain-search"});
  // The signal goes once the run has printed its summary, just before it
  // puts its handlers in place and searches.
  auto printed = [&] {
    try {
      return !run.out().empty();
    } catch (const std::runtime_error&) {  // the child has not made its standard output yet
      return false;
    }
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (run.running() && !printed() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  run.sendSignal(SIGTERM);
  run.wait();
  EXPECT_EQ(run.exitCode(), 143);
  EXPECT_TRUE(holdsNumberBetween(run.err(),
                                 "Interrupted by SIGTERM before the search was complete: ",
                                 " atoms counted so far (a partial count).\n"))
      << run.err();
}

// What cannot be resumed is refused with exit status 2 before anything is
// printed or written, and the checkpoint stays as it was.
TEST(CheckpointTest, ResumesThatCannotBeDoneAreRefusedAndChangeNothing) {
  ScratchDir dir;
  const std::string good = (dir.path() / "good.ckpt").string();
  const Arguments run = {"/G[12]", "/OFX", "/O", "/BU6", "/FO4"};
  ASSERT_EQ(runToEnd(binary, with(run, {"--checkpoint=" + good})).exitCode, 0);
  const std::string bytes = readWholeFile(good);

  auto variant = [&](const std::string& name, const std::string& content) {
    const std::string path = (dir.path() / name).string();
    writeFile(path, content);
    return path;
  };
  std::string flipped = bytes;
  flipped[bytes.size() / 2] ^= 0x10;
  const std::string truncated = variant("truncated.ckpt", bytes.substr(0, bytes.size() - 9));
  const std::string damaged = variant("flipped.ckpt", flipped);
  const std::string empty = variant("empty.ckpt", "");
  const std::string foreign = variant("foreign.ckpt", "Group: 12\nOrder of group: 12\n");
  const std::string directory = (dir.path() / "adir").string();
  std::filesystem::create_directory(directory);
  const std::string missing = (dir.path() / "missing.ckpt").string();

  const auto from = [](const std::string& path) {
    return "Cannot resume from \"" + path + "\": it ";
  };
  const struct {
    Arguments arguments;
    std::string err;
  } cases[] = {
      {{"/G[14]", "/OFX", "/O", "/BU6", "/FO4", "--resume=" + good},
       from(good) + "is of another run (its group: 12; this run's: 14).\n"},
      {{"/G[12]", "/OFX", "/O", "/BU7", "/FO4", "--resume=" + good},
       from(good) + "is of another run (its upper length bound: 6; this run's: 7).\n"},
      {{"/G[12]", "/OFX", "/O", "/BU6", "/FO6", "--resume=" + good},
       from(good) + "is of another run (its forbidden orders: 4; this run's: 6).\n"},
      {{"/G[12]", "/OFX", "/BU6", "/FO4", "--resume=" + good},
       from(good) + "is of another run (its order classes: on; this run's: off).\n"},
      // Its counts hold no index.
      {with(run, {"--index", "--resume=" + good}),
       from(good) + "is of another run (its index: not recorded; this run's: on).\n"},
      {with(run, {"--resume=" + truncated}), from(truncated) + "is truncated.\n"},
      {with(run, {"--resume=" + damaged}),
       from(damaged) + "is damaged: its checksum does not match its content.\n"},
      {with(run, {"--resume=" + empty}), from(empty) + "is empty.\n"},
      {with(run, {"--resume=" + foreign}), from(foreign) + "is no Vandric checkpoint.\n"},
      {with(run, {"--resume=" + directory}),
       from(directory) + "is a directory, not a checkpoint.\n"},
      {with(run, {"--resume=" + missing}),
       from(missing) + "cannot be read: " + std::strerror(ENOENT) + ".\n"},
      // A new run never overwrites a checkpoint.
      {with(run, {"--checkpoint=" + good}),
       "Checkpoint file \"" + good + "\" exists already: continue its run with --resume=" + good +
           ", or remove it first.\n"},
      // Only count-only runs have checkpoints.
      {{"/G[12]", "/O", "--checkpoint=" + missing},
       "Checkpoints are for count-only runs: give \"/OFX\" and leave out \"/D\".\n"},
      {{"/G[12]", "/OFX", "/D", "--checkpoint=" + missing},
       "Checkpoints are for count-only runs: give \"/OFX\" and leave out \"/D\".\n"},
      {with(run, {"--checkpoint=" + missing, "--checkpoint-interval=0"}),
       "--checkpoint-interval=0: the interval must be a number of seconds above 0.\n"},
      {with(run, {"--checkpoint=" + missing, "--checkpoint-interval=1s"}),
       "--checkpoint-interval=1s: the interval must be a number of seconds above 0.\n"},
      {with(run, {"--checkpoint-interval=5"}),
       "--checkpoint-interval needs --checkpoint=FILE or --resume=FILE.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const Outcome refused = runToEnd(binary, c.arguments);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, c.err);
    EXPECT_TRUE(refused.files.empty());
    EXPECT_EQ(readWholeFile(good), bytes);
    EXPECT_EQ(readWholeFile(damaged), flipped);
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
}

// What is no checkpoint is refused without being read: a FIFO is not even
// opened (opening it would wait for a writer), a large file that is no
// checkpoint is refused on its first bytes, and one whose header names its
// own size is refused when no run could have written that much here.
TEST(CheckpointTest, FilesThatAreNoCheckpointsAreRefusedUnread) {
  ScratchDir dir;
  const std::string fifo = (dir.path() / "fifo.ckpt").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // Sparse: the files take no room on the disk, but reading them would
  // take their size in memory and seconds of time.
  const std::string zeros = (dir.path() / "zeros.ckpt").string();
  writeFile(zeros, "");
  std::filesystem::resize_file(zeros, std::uintmax_t{3} << 30);
  const std::string huge = (dir.path() / "huge.ckpt").string();
  const auto memory = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                      static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
  {
    std::string header = "Vandric checkpoint\n";
    const std::uint64_t content = memory - header.size() - 12 - 4;
    for (int i = 0; i < 4; ++i) header += static_cast<char>(i == 0 ? 2 : 0);
    for (int i = 0; i < 8; ++i) header += static_cast<char>(content >> (8 * i));
    writeFile(huge, header);
    std::filesystem::resize_file(huge, memory);
  }
  const auto from = [](const std::string& path) {
    return "Cannot resume from \"" + path + "\": it ";
  };
  const struct {
    std::string file;
    std::string err;  // the whole message, or its start where it ends in a figure of the machine
    bool whole;
  } cases[] = {
      {fifo, from(fifo) + "is no regular file.\n", true},
      {"/dev/zero", from("/dev/zero") + "is no regular file.\n", true},
      {zeros, from(zeros) + "is no Vandric checkpoint.\n", true},
      {huge,
       from(huge) + "is too large for a checkpoint of this run: " + std::to_string(memory) +
           " bytes, where the run may hold ",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The program run under timeout(1): one that blocks on the FIFO is
    // ended, and fails the case, rather than the test.
    BinaryRun run("/usr/bin/timeout", {"60", binary, "/G[12]", "/OFX", "/O", "--resume=" + c.file});
    run.wait();
    EXPECT_EQ(run.exitCode(), 2);
    EXPECT_EQ(run.out(), "");
    if (c.whole)
      EXPECT_EQ(run.err(), c.err);
    else
      EXPECT_EQ(run.err().substr(0, c.err.size()), c.err);
    EXPECT_TRUE(run.createdFiles().empty());
  }
  // Not read whole: the 3 GiB would be resident.
  BinaryRun run(binary, {"/G[12]", "/OFX", "/O", "--resume=" + zeros});
  run.wait();
  EXPECT_EQ(run.exitCode(), 2);
  EXPECT_LT(run.peakResidentKib(), 256 * 1024);
}

// A checkpoint whose content was changed and its checksum made again is
// checked field by field against the run before any of it is used: each
// forgery is refused with status 2, never a crash, an overflow or a huge
// allocation. The forgeries are made from a real checkpoint of the run, a
// search by orbits of Z_12 with order and multiplicity classes (keys that
// end in their layers), finished, and with tasks added where a row needs
// them.
TEST(CheckpointTest, ForgedFieldsWithAValidChecksumAreRefused) {
  ScratchDir dir;
  // The same run on the whole tree, whose keys have no layers and whose
  // classes go to the report by another way.
  const Arguments runs[] = {{"/G[12]", "/OFX", "/O", "/M"},
                            {"/G[12]", "/OFX", "/O", "/M", "--plain-search"}};
  SearchCheckpoint reals[2];
  for (int r = 0; r < 2; ++r) {
    const std::string good = (dir.path() / ("good" + std::to_string(r) + ".ckpt")).string();
    ASSERT_EQ(runToEnd(binary, with(runs[r], {"--checkpoint=" + good})).exitCode, 0);
    ASSERT_EQ(decodeCheckpoint(readWholeFile(good), reals[r]), "");
    ASSERT_TRUE(reals[r].finished);
    ASSERT_GT(reals[r].counts.classes.size(), 1u);
  }
  ASSERT_GT(reals[0].counts.layerStride, 0u) << "not counted by orbits";
  ASSERT_EQ(reals[1].counts.layerStride, 0u) << "counted by orbits";
  // A task the run could have left: the child 1 of the root, whose one
  // subsum 1 is excluded as -1 = 11.
  SearchTask task;
  task.orbit = 0;
  task.prefix = {1};
  task.excludedBits = {std::uint64_t{1} << 11};
  task.firstCandidate = 1;
  task.cursor = 1;
  task.candidates = 2;
  task.resume = true;
  auto withTask = [&](SearchCheckpoint& c, const std::function<void(SearchTask&)>& change) {
    c.finished = false;
    c.pending = {task};
    change(c.pending[0]);
  };
  auto withClasses =
      [](SearchCheckpoint& c,
         const std::function<void(std::vector<std::int32_t>&, std::int64_t&, std::size_t)>&
             change) {
        ClassTally classes;
        std::size_t i = 0;
        for (const auto& [key, count] : c.counts.classes) {
          std::vector<std::int32_t> k(key.begin(), key.end());
          std::int64_t n = count;
          change(k, n, i++);
          classes.append(k, n);
        }
        c.counts.classes = std::move(classes);
      };
  const struct {
    const char* forgery;
    std::function<void(SearchCheckpoint&)> change;
    const char* problem;
    bool wholeTree = false;
  } cases[] = {
      {"an empty class key, on the whole tree",
       [&](SearchCheckpoint& c) {
         withClasses(c, [](std::vector<std::int32_t>& k, std::int64_t&, std::size_t i) {
           if (i == 0) k.clear();
         });
       },
       "its classes do not fit this run", true},
      {"a class key cut short, on the whole tree",
       [&](SearchCheckpoint& c) {
         withClasses(c, [](std::vector<std::int32_t>& k, std::int64_t&, std::size_t i) {
           if (i == 0) k.resize(1);
         });
       },
       "its classes do not fit this run", true},
      {"a class count near the top of 64 bits, on the whole tree",
       [&](SearchCheckpoint& c) {
         withClasses(c, [](std::vector<std::int32_t>&, std::int64_t& n, std::size_t i) {
           if (i == 1) n = INT64_MAX - 1;
         });
       },
       "its counts are out of range", true},
      {"an empty class key",
       [&](SearchCheckpoint& c) {
         withClasses(c, [](std::vector<std::int32_t>& k, std::int64_t&, std::size_t i) {
           if (i == 0) k.clear();
         });
       },
       "its classes do not fit this run"},
      {"a class key without its layer",
       [&](SearchCheckpoint& c) {
         withClasses(c, [](std::vector<std::int32_t>& k, std::int64_t&, std::size_t i) {
           if (i == 0) k.pop_back();
         });
       },
       "its classes do not fit this run"},
      {"a layer the run does not have",
       [&](SearchCheckpoint& c) {
         const std::size_t last = c.counts.classes.size() - 1;
         withClasses(c, [&](std::vector<std::int32_t>& k, std::int64_t&, std::size_t i) {
           if (i == last) k.back() = 1 << 20;
         });
       },
       "its classes do not fit this run"},
      {"a class count near the top of 64 bits",
       [&](SearchCheckpoint& c) {
         withClasses(c, [](std::vector<std::int32_t>&, std::int64_t& n, std::size_t i) {
           if (i == 1) n = INT64_MAX - 1;
         });
       },
       "its counts are out of range"},
      {"a negative length count", [](SearchCheckpoint& c) { c.counts.lengthCounts.back() = -1; },
       "its counts are out of range"},
      {"a node count past 62 bits", [](SearchCheckpoint& c) { c.counts.nodes = ~0ULL; },
       "its counts are out of range"},
      {"lengths of another stride", [](SearchCheckpoint& c) { ++c.counts.layerStride; },
       "its lengths do not fit this run"},
      {"a million lengths", [](SearchCheckpoint& c) { c.counts.lengthCounts.resize(1 << 20, 0); },
       "its lengths do not fit this run"},
      {"cross numbers the run does not count",
       [](SearchCheckpoint& c) {
         c.counts.crossRows = 3;
         c.counts.crossCounts = {0, 1, 0};
       },
       "its cross numbers do not fit this run"},
      {"classes of another kind", [](SearchCheckpoint& c) { c.counts.multiplicities = false; },
       "its classes do not fit this run"},
      {"a task of an orbit the run does not have",
       [&](SearchCheckpoint& c) { withTask(c, [](SearchTask& t) { t.orbit = 99; }); },
       "its tasks are of subtrees this run does not have"},
      {"a task deeper than the longest atom",
       [&](SearchCheckpoint& c) { withTask(c, [](SearchTask& t) { t.prefix.assign(40, 1); }); },
       "its tasks lie deeper than this run's longest atom"},
      {"a task of an element outside the group",
       [&](SearchCheckpoint& c) { withTask(c, [](SearchTask& t) { t.prefix = {500}; }); },
       "its tasks hold elements this group does not have"},
      {"a task of a sequence with a zero sum",
       [&](SearchCheckpoint& c) {
         withTask(c, [](SearchTask& t) {
           t.prefix = {3, 9};
           t.excludedBits = {~std::uint64_t{0}};
         });
       },
       "its tasks' sequences are not free of zero sums"},
      {"a task whose set lacks its sequence's subsums",
       [&](SearchCheckpoint& c) { withTask(c, [](SearchTask& t) { t.excludedBits = {0}; }); },
       "its tasks' sets do not fit their sequences"},
      {"a task's set of another size",
       [&](SearchCheckpoint& c) { withTask(c, [](SearchTask& t) {
                                    t.excludedBits = {1, 2};
                                  }); },
       "its tasks' sets do not fit this group"},
      {"a task without a first candidate beside another",
       [&](SearchCheckpoint& c) {
         withTask(c, [](SearchTask& t) {
           t.prefix.clear();
           t.excludedBits.clear();
           t.firstCandidate = -5;
         });
         c.pending.push_back(task);
       },
       "its tasks do not fit this group"},
      {"candidates past the group",
       [&](SearchCheckpoint& c) {
         withTask(c, [](SearchTask& t) { t.candidates = std::uint64_t{1} << 40; });
       },
       "its tasks do not fit this group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forgery);
    SearchCheckpoint forged = reals[c.wholeTree ? 1 : 0];
    const Arguments& run = runs[c.wholeTree ? 1 : 0];
    c.change(forged);
    const std::string file = (dir.path() / "forged.ckpt").string();
    const std::string bytes = encodeCheckpoint(forged);
    writeFile(file, bytes);
    SearchCheckpoint back;
    ASSERT_EQ(decodeCheckpoint(bytes, back), "") << "the forgery does not even read";
    const Outcome refused = runToEnd(binary, with(run, {"--resume=" + file}));
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_EQ(refused.err,
              "Cannot resume from \"" + file + "\": it is damaged: " + c.problem + ".\n");
    EXPECT_EQ(refused.out.find("Statistics"), std::string::npos) << "a report was printed";
    EXPECT_TRUE(refused.files.empty());
    EXPECT_EQ(readWholeFile(file), bytes);
  }
}

// A checkpoint rewritten keeps the mode its user gave it, and one made anew
// has the mode of any new file; the temporary files that writers killed
// mid-write left beside it (FILE.tmp.PID of a process that is gone) are
// removed by the next write, and nothing else is: not those of a live
// process, which may be writing them, nor names of another pattern.
TEST(CheckpointTest, ARewriteKeepsTheModeAndClearsWhatKilledWritersLeft) {
  ScratchDir dir;
  const std::string file = (dir.path() / "run.ckpt").string();
  const Arguments run = {"/G[30]", "/OFX", "/O"};
  // The process id of a process that has ended.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string gone = std::to_string(child);
  const std::string live = std::to_string(::getpid());
  const struct {
    std::string name;
    bool removed;
  } leftovers[] = {
      {"run.ckpt.tmp." + gone, true},   {"run.ckpt.tmp." + live, false},
      {"run.ckpt.tmp.0" + gone, false}, {"run.ckpt.tmp." + gone + "x", false},
      {"runs.ckpt.tmp." + gone, false}, {"other.ckpt.tmp." + gone, false},
  };
  for (const auto& l : leftovers) writeFile((dir.path() / l.name).string(), "half a checkpoint");
  ASSERT_EQ(runToEnd(binary, with(run, {"--checkpoint=" + file})).exitCode, 0);
  for (const auto& l : leftovers) {
    SCOPED_TRACE(l.name);
    EXPECT_NE(std::filesystem::exists(dir.path() / l.name), l.removed);
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << "a new checkpoint has the mode of a new file";

  // The run's state once its last task has ended but before it is marked
  // finished: resumed, it is written again at the start and at the end.
  SearchCheckpoint ended;
  ASSERT_EQ(decodeCheckpoint(readWholeFile(file), ended), "");
  ended.finished = false;
  const std::string endedBytes = encodeCheckpoint(ended);
  for (const mode_t mode : {0600, 0640, 0604}) {
    SCOPED_TRACE(mode);
    writeFile(file, endedBytes);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_EQ(runToEnd(binary, with(run, {"--resume=" + file})).exitCode, 0);
    SearchCheckpoint rewritten;
    ASSERT_EQ(decodeCheckpoint(readWholeFile(file), rewritten), "");
    EXPECT_TRUE(rewritten.finished) << "the checkpoint was not written again";
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

// A checkpoint that cannot be written ends the run with status 1, before it
// searches on unprotected.
TEST(CheckpointTest, ACheckpointThatCannotBeWrittenStopsTheRun) {
  ScratchDir dir;
  const std::string regular = (dir.path() / "plain-file").string();
  writeFile(regular, "x");
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {(dir.path() / "no-such-dir" / "c.ckpt").string(), std::strerror(ENOENT)},
      {regular + "/c.ckpt", std::strerror(ENOTDIR)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome failed = runToEnd(binary, {"/G[40]", "/OFX", "--checkpoint=" + c.file});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.out.find("Calculating..."), std::string::npos);
    EXPECT_EQ(failed.out.find("Statistics"), std::string::npos) << "a report was printed";
    EXPECT_EQ(failed.err, "An error occured.  Reason: Cannot write checkpoint file \"" + c.file +
                              "\": " + c.reason + "\n");
    EXPECT_TRUE(failed.files.empty());
  }

  // A disk that fills: the class tables of Z_60 take megabytes.
  SmallFileSystem disk("256k");
  if (!disk.problem().empty()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.problem();
  const std::string file = (disk.path() / "z60.ckpt").string();
  BinaryRun run(
      binary, {"/G[60]", "/OFX", "/O", "/M", "--checkpoint-interval=0.05", "--checkpoint=" + file});
  run.wait();
  EXPECT_EQ(run.exitCode(), 1);
  EXPECT_EQ(run.err(), "An error occured.  Reason: Cannot write checkpoint file \"" + file +
                           "\": " + std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(run.out().find("Statistics"), std::string::npos) << "a report was printed";
}

}  // namespace
}  // namespace vandric::e2e
