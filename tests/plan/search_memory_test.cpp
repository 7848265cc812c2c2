#include "plan/search_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/exception.h"
#include "checkpoints/checkpoint.h"
#include "checkpoints/checkpointer.h"
#include "classes/class_states.h"
#include "cli/command_line.h"
#include "cli/usage_text.h"
#include "config/settings.h"
#include "output/ordered_output.h"
#include "support/run_binary.h"
#include "support/sanitizers.h"
#include "support/search_runs.h"

namespace vandric::searchcheck {
namespace {

SearchFootprint footprintOf(const Arguments& arguments, bool lines) {
  Settings settings;
  parseCommandLine(arguments, settings);
  return searchFootprint(settings.group(), settings, lines);
}

TEST(SearchMemory, FootprintFollowsTheLengthBoundAndTheTexts) {
  // The deepest atom is the length bound, or the longest atom the group has.
  EXPECT_EQ(footprintOf({"/G[1000000]", "/BU2", "/OFX"}, false).deepest, 2);
  EXPECT_EQ(footprintOf({"/G[50]", "/OFX"}, false).deepest, 50);
  EXPECT_EQ(footprintOf({"/G[3 3 3 3]", "/OFX"}, false).deepest, 9);
  // Each depth holds a bitset of |G| bits, so a deep search of a large group
  // needs far more than a shallow one.
  const SearchFootprint deep = footprintOf({"/G[4096 4096]", "/OFX"}, false);
  const SearchFootprint shallow = footprintOf({"/G[4096 4096]", "/BU1", "/OFX"}, false);
  EXPECT_GT(deep.perThread, std::size_t{8190} * (std::size_t{1} << 21));
  EXPECT_LT(shallow.perThread, std::size_t{6} << 21);
  EXPECT_EQ(deep.tables, shallow.tables);
  // Element texts are made only for runs that write lines.
  EXPECT_GT(footprintOf({"/G[4096 4096]"}, true).tables, deep.tables);
}

// The index's table of products (two bytes each, for every element and
// unit up to n/2, up to 64 MB) is shared; the sums it carries, one per unit,
// are in every frame. Past the table's limit only the sums remain.
TEST(SearchMemory, FootprintHoldsTheIndexTableAndItsSums) {
  const struct {
    std::vector<std::string> group;
    std::size_t units;
    bool tabled;
  } cases[] = {
      {{"/G[8191]", "/BU6"}, 4095, true},
      {{"/G[60]"}, 8, true},
      {{"/G[65537]", "/BU4"}, 32768, false},
  };
  for (const auto& c : cases) {
    Arguments plain(c.group.begin(), c.group.end());
    plain.push_back("/OFX");
    Arguments index = plain;
    index.push_back("--index");
    SCOPED_TRACE(joinedArguments(index));
    const SearchFootprint without = footprintOf(plain, false);
    const SearchFootprint with = footprintOf(index, false);
    const std::size_t n = std::stoul(c.group[0].substr(3));
    EXPECT_EQ(with.tables - without.tables, c.tabled ? n * c.units * 2 : 0);
    EXPECT_EQ(with.perThread - without.perThread,
              (static_cast<std::size_t>(with.deepest) + 2) * c.units * 8);
  }
}

TEST(SearchMemory, ASearchThatCannotFitIsRefusedBeforeItStarts) {
  const struct {
    Arguments arguments;
    std::size_t memory;
  } cases[] = {
      {{"/G[4096 4096]", "/OFX"}, 0},  // the machine's own allowance
      {{"/G[16777216]", "/OFX"}, 0},       {{"/G[1000000]"}, 0},
      {{"/G[200]", "/OFX"}, 4096},  // a small allowance set by the caller
      {{"/G[3 3 3 3]", "/O", "/M"}, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joinedArguments(c.arguments));
    SearchLimits limits;
    limits.memory = c.memory;
    try {
      runEngine(c.arguments, limits);
      ADD_FAILURE() << "no exception";
    } catch (const RunException& e) {
      EXPECT_EQ(e.message(), "Not enough memory.");
    }
  }
}

TEST(SearchMemory, FewerThreadsRunWhenOnlyTheyFitWithTheSameResult) {
  for (const Arguments& arguments :
       {Arguments{"/G[24]", "/T8"}, Arguments{"/G[20]", "/O", "/M", "/T8"}}) {
    SCOPED_TRACE(joinedArguments(arguments));
    const SearchFootprint footprint = footprintOf(arguments, true);
    SearchLimits limits;
    // Room for exactly three threads' frames, which in these small groups
    // with long atoms outweigh the tables.
    ASSERT_LT(footprint.tables, footprint.perThread);
    limits.memory = 4 * (3 * footprint.perThread + 1);
    const RunRecord run = runEngine(arguments, limits);
    EXPECT_EQ(run.threads, 3);
    EXPECT_EQ(runDifference(run, runReference(arguments)), "");
  }
}

// A cgroup tree as the kernel shows it, in a temporary directory: the
// process's own cgroup and its ancestors may each set a limit, and the
// least holds; v1 keeps it under the memory controller's own tree.
TEST(SearchMemory, TheLeastLimitOfTheCgroupAndItsAncestorsHolds) {
  const struct {
    const char* name;
    const char* cgroup;  // /proc/self/cgroup
    std::vector<std::pair<std::string, std::string>> files;
    std::size_t limit;
  } cases[] = {
      {"v2, none set", "0::/a/b\n", {{"a/b/memory.max", "max\n"}, {"a/memory.max", "max\n"}}, 0},
      {"v2, the cgroup's own", "0::/a/b\n", {{"a/b/memory.max", "2147483648\n"}}, 2147483648},
      {"v2, an ancestor's, less",
       "0::/a/b\n",
       {{"a/b/memory.max", "4000000000\n"}, {"a/memory.max", "1000000000\n"}},
       1000000000},
      {"v2, no file at all", "0::/a/b\n", {}, 0},
      {"v2, not a number", "0::/a\n", {{"a/memory.max", "12q\n"}}, 0},
      {"v1, the memory controller's",
       "12:cpu,cpuacct:/x\n7:memory:/job/1\n0::/\n",
       {{"memory/job/1/memory.limit_in_bytes", "3000000000\n"},
        {"memory/job/memory.limit_in_bytes", "9223372036854771712\n"}},
       3000000000},
      {"v1 controllers without memory", "4:cpu:/x\n", {{"x/memory.max", "100\n"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TemporaryDirectory root;
    for (const auto& [path, content] : c.files) {
      const std::filesystem::path file = root.path() / path;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << content;
    }
    EXPECT_EQ(cgroupMemoryLimit(c.cgroup, root.path().string()), c.limit);
  }
}

// The limits seen from a child process that sets them with setrlimit, as
// `ulimit -v` and `ulimit -d` do: the lesser of the two is the address
// space, the allowance is at most that, and the budget by default three
// quarters of the allowance.
TEST(SearchMemory, TheBudgetFollowsTheLimitsOfTheProcess) {
  if (builtWithSanitizers)
    GTEST_SKIP() << "the sanitizers' shadow memory takes terabytes of address space";
  const struct {
    rlim_t addressSpace;  // RLIMIT_AS, 0 for none
    rlim_t data;          // RLIMIT_DATA, 0 for none
    std::size_t expected;
  } cases[] = {
      {rlim_t{3} << 30, 0, std::size_t{3} << 30},
      {0, rlim_t{1536} << 20, std::size_t{1536} << 20},
      {rlim_t{3} << 30, rlim_t{1} << 30, std::size_t{1} << 30},
  };
  const std::size_t unlimited = memoryLimits().resident;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "as " << c.addressSpace << ", data " << c.data);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      for (const auto& [resource, value] :
           {std::pair<int, rlim_t>{RLIMIT_AS, c.addressSpace}, {RLIMIT_DATA, c.data}}) {
        const rlimit limit{value, value};
        if (value != 0 && ::setrlimit(resource, &limit) != 0) ::_exit(3);
      }
      const std::size_t figures[] = {memoryLimits().addressSpace, memoryAllowance(),
                                     defaultMemoryBudget()};
      ::_exit(::write(fds[1], figures, sizeof figures) == sizeof figures ? 0 : 4);
    }
    ::close(fds[1]);
    std::size_t figures[3] = {0, 0, 0};
    const ssize_t got = ::read(fds[0], figures, sizeof figures);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof figures));
    EXPECT_EQ(figures[0], c.expected);
    EXPECT_EQ(figures[1], std::min(c.expected, unlimited));
    EXPECT_EQ(figures[2], figures[1] / 4 * 3);
  }
}

TEST(SearchMemory, ThreadsFitTheirFramesAndUnderAnAddressSpaceLimitTheirReserve) {
  const std::size_t reserve = threadReserve();
  // A stack and an allocator arena at least.
  EXPECT_GE(reserve, std::size_t{64} << 20);
  SearchFootprint f;
  f.perThread = std::size_t{1} << 20;
  const struct {
    std::size_t memory;
    std::size_t rest;
    int asked;
    bool limited;
    int expected;
  } cases[] = {
      {0, 0, 15, true, 15},                             // no budget: as asked
      {std::size_t{64} << 30, 0, 15, false, 15},        // room for all
      {std::size_t{12} << 20, 0, 15, false, 3},         // frames: a quarter of the budget
      {std::size_t{12} << 20, 0, 15, true, 1},          // no reserve fits, yet one runs
      {10 * (reserve + f.perThread), 0, 15, true, 10},  // reserves beside nothing else
      {10 * (reserve + f.perThread), 4 * (reserve + f.perThread), 15, true, 6},
      {10 * (reserve + f.perThread), 0, 4, true, 4},
      {std::size_t{64} << 30, 0, 0, false, 1},  // at least one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "memory " << c.memory << ", rest " << c.rest << ", asked "
                                      << c.asked << ", limited " << c.limited);
    EXPECT_EQ(threadsThatFit(f, c.memory, c.rest, c.asked, c.limited), c.expected);
  }
}

// A run that writes lines holds buffers of them beside the output that
// waits: each thread two (the one in hand, the one handed over past the
// cap), the run the writer's and the spares. Under a limit on the address
// space they count as the threads' reserve does; without one only the
// frames bound the threads.
TEST(SearchMemory, ThreadsThatWriteLinesFitTheirBuffersToo) {
  const SearchFootprint counts = footprintOf({"/G[50]", "/OFX"}, false);
  const SearchFootprint lines = footprintOf({"/G[50]"}, true);
  EXPECT_EQ(counts.lineBuffersPerThread, 0U);
  EXPECT_EQ(counts.lineBuffersShared, 0U);
  EXPECT_GE(lines.lineBuffersPerThread, 2 * outputChunkTarget);
  EXPECT_GE(lines.lineBuffersShared, 17 * outputChunkTarget);
  const std::size_t thread = threadReserve() + lines.perThread + lines.lineBuffersPerThread;
  const struct {
    std::size_t memory;
    bool limited;
    int expected;
  } cases[] = {
      {10 * thread + lines.lineBuffersShared, true, 10},
      {10 * thread + lines.lineBuffersShared - 1, true, 9},  // the shared ones do not fit beside 10
      {10 * (threadReserve() + lines.perThread) + lines.lineBuffersShared, true, 9},
      {10 * thread, false, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "memory " << c.memory << ", limited " << c.limited);
    EXPECT_EQ(threadsThatFit(lines, c.memory, 0, 15, c.limited), c.expected);
  }
}

// The program's option, in both forms, and values it refuses before any
// search (exit 2, one line); a budget too small for the search is the lack
// of memory (exit 1). A good budget changes nothing that is printed.
TEST(SearchMemoryRun, TheMemoryOptionInBothFormsAndItsBadValues) {
  const std::string binary = VANDRIC_BINARY;
  const e2e::Outcome plain = e2e::runToEnd(binary, {"/G[12]", "/OFX", "/O", "/M"});
  ASSERT_EQ(plain.exitCode, 0);
  const std::string refusal =
      ": the memory must be a number of bytes above 0, or of KiB, MiB or GiB with K, M or G "
      "after it, up to 1048576G.\n";
  const struct {
    std::vector<std::string> memory;
    int exitCode;
    std::string err;  // with exit 0: the output is the plain run's
  } cases[] = {
      {{"--memory=2G"}, 0, ""},
      {{"--memory", "512M"}, 0, ""},
      {{"--memory=7", "--memory=64M"}, 0, ""},  // the last one counts
      {{"--memory=0"}, 2, "--memory=0" + refusal},
      {{"--memory=12X"}, 2, "--memory=12X" + refusal},
      {{"--memory", "1.5G"}, 2, "--memory 1.5G" + refusal},
      // A missing or empty value is a command-line error, told with the
      // usage text.
      {{"--memory="},
       2,
       "--memory needs a value, not an empty one: --memory=SIZE or --memory SIZE."},
      {{"--memory"}, 2, "--memory needs a value: --memory=SIZE or --memory SIZE."},
      {{"--memory=4K"}, 1, "An error occured.  Reason: Not enough memory.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"/G[12]", "/OFX", "/O", "/M"};
    arguments.insert(arguments.end(), c.memory.begin(), c.memory.end());
    SCOPED_TRACE(joinedArguments(arguments));
    const e2e::Outcome run = e2e::runToEnd(binary, arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    if (c.exitCode == 0) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, plain.out);
      EXPECT_EQ(run.files, plain.files);
    } else if (c.exitCode == 2) {
      EXPECT_EQ(run.err, c.err.back() == '\n' ? c.err : c.err + "\n\n" + usageText() + "\n");
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
  }
}

// Class runs under a limit on the address space, as `ulimit -v` sets it:
// each completes with the output of the run without a limit, or says that
// memory lacks (exit 1); never a signal. The rows marked `completes` ended
// with "Not enough memory" at the parent commit, which counted neither a
// thread's stack nor its allocator arena (64 MiB of address space each).
TEST(SearchMemoryRun, UnderAnAddressSpaceLimitARunCompletesOrSaysSo) {
  if (builtWithSanitizers)
    GTEST_SKIP() << "the sanitizers' shadow memory takes terabytes of address space";
  const std::string binary = VANDRIC_BINARY;
  const struct {
    std::vector<std::string> arguments;
    std::size_t kib;
    bool completes;
  } cases[] = {
      {{"/G[64]", "/OFX", "/O", "/M"}, 1000000, true},
      {{"/G[64]", "/OFX", "/O", "/M", "/T15"}, 800000, true},
      {{"/G[48]", "/OFX", "/O", "/M", "/T15"}, 500000, true},
      // Writing lines: a chunk's buffer that grew past its room (doubled)
      // for the line that crossed its target, short tasks that each held a
      // whole buffer past the cap, and the spare and in-hand buffers beside
      // it made this run run out on a busy machine (two of eight runs side
      // by side) until the budget held them all.
      {{"/G[50]", "/T15"}, 500000, true},
      {{"/G[50]", "/T15"}, 800000, true},
      {{"/G[64]", "/OFX", "/O", "/M", "/T4"}, 300000, true},
      {{"/G[64]", "/OFX", "/O", "/M", "/T15"}, 250000, true},
      {{"/G[48]", "/OFX", "/O", "/M", "/T1"}, 60000, false},
      // A budget far above the limit: the read-out of the summed class
      // counts alone decides. It held the threads' tables beside the summed
      // tally, and the tally's keys beside the combined classes' table, and
      // needed between 1.2 and 1.3 GB of address space at the parent
      // commit; now about 1.1.
      {{"/G[72]", "/OFX", "/O", "/M", "/T4", "--memory=16G"}, 1200000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << joinedArguments(c.arguments) << " under " << c.kib << " KiB");
    const e2e::Outcome free = e2e::runToEnd(binary, c.arguments);
    ASSERT_EQ(free.exitCode, 0);
    e2e::BinaryRun run(binary, c.arguments, c.kib << 10);
    run.wait();
    EXPECT_EQ(run.killedBy(), 0) << run.err();
    if (run.exitCode() == 0) {
      EXPECT_EQ(run.out(), free.out);
      EXPECT_EQ(run.err(), free.err);
    } else {
      EXPECT_EQ(run.exitCode(), 1);
      const std::string err = run.err();
      const std::string line = "An error occured.  Reason: Not enough memory.\n";
      EXPECT_TRUE(err.size() >= line.size() &&
                  err.compare(err.size() - line.size(), line.size(), line) == 0)
          << err;
    }
  }
}

// The run's class counts summed over its threads, which grow as classes
// appear (the class states, the shared table, the keys past the cap on
// states, the read-out), are charged against the budget: a run whose counts
// do not fit ends with "Not enough memory" (exit 1) as soon as they outgrow
// their room, and one whose counts fit completes within the budget, with
// the report of a run on the default budget; never far past it. Over Z_72
// with both kinds of class, 3.4 M classes by layer and 1.3 M order states,
// a budget of 400M made the parent commit's run complete at a peak of 2.9
// GB (a smaller budget capped the states, and the atoms past the cap were
// counted by whole keys on every thread), and one of 1G at 2.2 GB; with the
// counts charged, both ended for want of memory, though the states and the
// counts fit 1G: it completes now, at about 0.8 GB. Under 400M its summed
// tally alone (0.3 GB) and its states (0.24 GB) cannot fit. A budget of 16M
// is the counts' least room: Z_30's fit it, and Z_72's do not. A run that
// ends for want of memory ends before it goes far past its budget: over
// Z_80 under 400M the read-out held, uncharged, a position per thread and
// order state and the order contents copied to number them afresh, and the
// run peaked at 468 MiB before it said so; the threads share their
// machines, whose numbers serve them all, and it ends now at about 350.
TEST(SearchMemoryRun, ClassCountsStayWithinTheBudgetOrTheRunSaysSo) {
  const std::string binary = VANDRIC_BINARY;
  const struct {
    std::vector<std::string> arguments;
    std::size_t mib;
    bool completes;
  } cases[] = {
      {{"/G[72]", "/OFX", "/O", "/M"}, 400, false},
      {{"/G[72]", "/OFX", "/O", "/M"}, 1024, true},
      {{"/G[72]", "/OFX", "/O", "/M", "/T4"}, 400, false},
      {{"/G[72]", "/OFX", "/O", "/M", "/T4"}, 1024, true},
      {{"/G[30]", "/OFX", "/O", "/M"}, 16, true},
      // Too small for the states and the counts alike: the states that do
      // not fit are past the cap, and the keys of their atoms do not fit
      // either.
      {{"/G[72]", "/OFX", "/O", "/M", "/T4"}, 64, false},
      {{"/G[80]", "/OFX", "/O", "/M"}, 400, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--memory=" + std::to_string(c.mib) + "M");
    SCOPED_TRACE(joinedArguments(arguments));
    e2e::BinaryRun run(binary, arguments);
    run.wait();
    EXPECT_EQ(run.killedBy(), 0) << run.err();
    if (c.completes) {
      ASSERT_EQ(run.exitCode(), 0) << run.err();
      // Beside the budget, the program and its small blocks.
      if (!builtWithSanitizers) {
        EXPECT_LE(run.peakResidentKib(), static_cast<long>((c.mib + 64) << 10));
      }
      const e2e::Outcome free = e2e::runToEnd(binary, c.arguments);
      EXPECT_EQ(run.out(), free.out);
    } else {
      EXPECT_EQ(run.exitCode(), 1);
      EXPECT_EQ(run.err(), "An error occured.  Reason: Not enough memory.\n");
      if (!builtWithSanitizers) {
        EXPECT_LE(run.peakResidentKib(), static_cast<long>((c.mib + 32) << 10));
      }
    }
  }
}

// A checkpoint's bytes are made whole in memory before they are written,
// its classes about the size of the tally: they are made in one buffer of
// exactly their size (the body was made apart and copied after the header,
// and the buffer grown by doubling, up to four times the checkpoint at
// once), and charged to the run's class counts first, so that a checkpoint
// that does not fit beside them is the lack of memory, and no file is
// written.
TEST(SearchMemory, ACheckpointIsMadeInOneBufferOfItsSizeChargedToTheClassCounts) {
  SearchCounts counts;
  counts.orders = true;
  for (std::int32_t i = 0; i < 20000; ++i) counts.classes.append(std::vector{i, 1, 2, 3, 4}, i + 1);
  const std::string bytes = encodeCheckpoint(RunIdentity{{"group", "72"}}, false, counts, {});
  const std::size_t classBytes =
      ClassTally::bytesFor(counts.classes.size(), counts.classes.valueCount());
  EXPECT_GT(bytes.size(), classBytes);
  EXPECT_LT(bytes.size(), classBytes + 1024);
  EXPECT_EQ(bytes.capacity(), bytes.size());

  const struct {
    std::size_t room;
    bool written;
  } cases[] = {{classBytes - 1, false}, {classBytes, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    const TemporaryDirectory directory;
    CheckpointPlan plan;
    plan.file = (directory.path() / "z.ckpt").string();
    Checkpointer checkpoints(plan, RunIdentity{{"group", "72"}}, {});
    SharedClassCounts charges;
    charges.setRoom(c.room);
    checkpoints.chargeTo(&charges);
    if (c.written) {
      EXPECT_TRUE(checkpoints.write(counts, {}, false));
    } else {
      EXPECT_THROW(checkpoints.write(counts, {}, false), std::bad_alloc);
    }
    EXPECT_EQ(std::filesystem::exists(plan.file), c.written);
  }
}

}  // namespace
}  // namespace vandric::searchcheck
