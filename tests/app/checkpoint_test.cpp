// Checkpoints and resume, with the real program: runs killed at random
// moments and resumed end with the bytes of an uninterrupted run; what
// cannot be resumed is refused and left as it is; a checkpoint that cannot
// be written stops the run.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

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
// way, to the bytes of the uninterrupted run.
TEST(CheckpointTest, ACheckpointOfOrbitsNotSplitResumesAsItWasSearched) {
  const Arguments arguments = {"/G[3 3 3 3]", "/OFX", "/BU8", "/T3"};
  const Outcome whole = runToEnd(binary, arguments);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  ScratchDir dir;
  SearchLimits unsplit;
  unsplit.stabilisers = false;
  CheckpointPlan plan = searchcheck::pausingPlan(arguments, unsplit, dir.path() / "all.ckpt");
  Settings settings;
  parseCommandLine(arguments, settings);
  plan.identity = runIdentity(settings.group(), settings, false, false);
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
// to go on; the command it gives resumes the run to the uninterrupted bytes.
TEST(CheckpointTest, AnInterruptTellsThePartialCountAndTheResumeCommand) {
  const Arguments arguments = {"/G[64]", "/OFX", "/T2", "--plain-search"};
  ScratchDir dir;
  const std::string file = (dir.path() / "z64.ckpt").string();
  BinaryRun run(binary, with(arguments, {"--checkpoint=" + file}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.sendSignal(SIGINT);
  run.wait();
  ASSERT_EQ(run.exitCode(), 130) << run.err();
  EXPECT_TRUE(
      holdsNumberBetween(run.err(), "Interrupted by SIGINT before the search was complete: ",
                         " atoms counted so far (a partial count).\nThe checkpoint \"" + file +
                             "\" holds the search so far; resume it with: " + binary +
                             " '/G[64]' /OFX /T2 --plain-search --resume=" + file + "\n"))
      << run.err();
  EXPECT_EQ(run.createdFiles(), std::vector<std::string>{}) << "an interrupted run wrote a report";

  const Outcome resumed =
      runToEnd(binary, {"/G[64]", "/OFX", "/T4", "--plain-search", "--resume=" + file});
  const Outcome whole = runToEnd(binary, {"/G[64]", "/OFX"});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(resumed.out, whole.out);
  EXPECT_EQ(statsOf(resumed), statsOf(whole));
}

// Z_100 over the whole tree takes hours on two threads: the run is still
// searching when the signal comes, however busy the machine.
TEST(CheckpointTest, AnInterruptWithoutCheckpointTellsThePartialCount) {
  BinaryRun run(binary, {"/G[100]", "/OFX", "/T2", "--plain-search"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
