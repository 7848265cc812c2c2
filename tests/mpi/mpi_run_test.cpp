// vandric-mpi under a real mpirun: on any number of ranks and threads a run
// prints and writes the bytes of the program on one thread; a rank that
// dies ends the job with an error and no report.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"

namespace vandric::e2e {
namespace {

using Arguments = std::vector<std::string>;

// mpirun as CI runs it: as root, more ranks than cores, and each rank free
// to run its threads on every core (Open MPI would bind a rank of a small
// job to one core).
Arguments onRanks(int ranks, const Arguments& arguments) {
  Arguments line = {"--allow-run-as-root", "--oversubscribe", "--bind-to", "none", "-np",
                    std::to_string(ranks), VANDRIC_MPI_BINARY};
  line.insert(line.end(), arguments.begin(), arguments.end());
  return line;
}

Arguments with(Arguments arguments, const std::string& more) {
  arguments.push_back(more);
  return arguments;
}

TEST(MpiRunTest, EveryRankAndThreadCountPrintsTheBytesOfOneThread) {
  const std::vector<Arguments> runs = {
      {"/G[40]", "/OFX", "/O", "/M"},          {"/G[2 2 2 2 2]", "/OFX", "/O", "/M", "/BL4"},
      {"/G[3 3 3]", "/OFX", "/M", "/BU6"},     {"/G[36]", "/OFX", "/RE[4]", "/FE[9]", "/O"},
      {"/G[2 12]", "/OFX", "/OB[12,2]", "/M"}, {"/G[48]", "/OFX", "/O", "--plain-search"},
      {"/G[140]", "/OFX", "/BU4", "/M"},
  };
  for (const Arguments& arguments : runs) {
    SCOPED_TRACE(arguments[0] + " " + arguments.back());
    const Outcome one = runToEnd(VANDRIC_BINARY, with(arguments, "/T1"));
    ASSERT_EQ(one.exitCode, 0) << one.err;
    for (int ranks : {1, 2, 4})
      for (const char* threads : {"/T1", "/T3"}) {
        SCOPED_TRACE(std::to_string(ranks) + " ranks, " + threads);
        const Outcome shared = runToEnd(VANDRIC_MPIRUN, onRanks(ranks, with(arguments, threads)));
        EXPECT_EQ(shared.exitCode, 0) << shared.err;
        EXPECT_EQ(shared.err, "");
        EXPECT_EQ(shared.out, one.out);
        EXPECT_EQ(shared.files, one.files);
      }
  }
}

// What several ranks cannot do yet is refused by the leader alone, before
// anything is printed, with the status of a command-line error.
TEST(MpiRunTest, WhatSeveralRanksCannotDoIsRefusedOnce) {
  const struct {
    Arguments arguments;
    std::string err;
  } cases[] = {
      {{"/G[12]", "/O"},
       "On several ranks, a run counts only: give \"/OFX\" and leave out \"/D\".\n"},
      {{"/G[0]"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const Outcome single = runToEnd(VANDRIC_BINARY, c.arguments);
    const Outcome refused = runToEnd(VANDRIC_MPIRUN, onRanks(3, c.arguments));
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.files.empty());
    // mpirun adds its own lines after a job whose ranks did not all end
    // with 0; the program's come first, once.
    const std::string expected = c.err.empty() ? single.err : c.err;
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(refused.err.substr(0, expected.size()), expected);
    EXPECT_EQ(refused.err.find(expected, 1), std::string::npos) << refused.err;
    EXPECT_EQ(refused.exitCode, c.err.empty() ? single.exitCode : 2);
  }
}

// A job of three ranks stopped with a checkpoint, resumed on two ranks of
// other thread counts, ends with the bytes of one thread.
TEST(MpiRunTest, ACheckpointOfThreeRanksResumesOnTwo) {
  const Arguments run = {"/G[64]", "/OFX", "/O", "--plain-search"};
  ScratchDir dir;
  const std::string file = (dir.path() / "z64.ckpt").string();
  BinaryRun job(VANDRIC_MPIRUN, onRanks(3, with(with(with(run, "/T2"), "--checkpoint=" + file),
                                                "--checkpoint-interval=0.1")));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  job.sendSignal(SIGTERM);
  job.wait();
  ASSERT_NE(job.exitCode(), 0) << "the job ended before the signal";
  EXPECT_NE(job.err().find("The checkpoint \"" + file + "\" holds the search so far"),
            std::string::npos)
      << job.err();

  const Outcome resumed =
      runToEnd(VANDRIC_MPIRUN, onRanks(2, with(with(run, "/T3"), "--resume=" + file)));
  // Any thread count prints the bytes of one thread (tested on their own).
  const Outcome one = runToEnd(VANDRIC_BINARY, with(run, "/T8"));
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(resumed.out, one.out);
  EXPECT_EQ(resumed.files, one.files);
}

// A rank killed during the run ends the whole job with a non-zero status,
// and no statistics file is written as if the run had completed.
TEST(MpiRunTest, ARankThatDiesEndsTheJobWithoutAReport) {
  BinaryRun job(VANDRIC_MPIRUN, onRanks(3, {"/G[64]", "/OFX", "/T1", "--plain-search"}));
  // The ranks are mpirun's children; rank 1 is told by its environment.
  pid_t victim = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (victim < 0 && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      if (std::filesystem::read_symlink(entry.path() / "cwd", ec) != job.workDir()) continue;
      std::ifstream environ(entry.path() / "environ", std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(environ)),
                             std::istreambuf_iterator<char>());
      std::ifstream comm(entry.path() / "comm");
      std::string command;
      std::getline(comm, command);
      if (command == "vandric-mpi" &&
          text.find(std::string("OMPI_COMM_WORLD_RANK=1") + '\0') != std::string::npos)
        victim = static_cast<pid_t>(std::stol(name));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(victim, 0) << "rank 1 never started";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(victim, SIGKILL);
  job.wait();
  EXPECT_NE(job.exitCode(), 0);
  EXPECT_EQ(job.out().find("Statistics"), std::string::npos) << "a report was printed";
  for (const std::string& name : job.createdFiles())
    EXPECT_EQ(name.find("{Stats}"), std::string::npos) << name;
}

}  // namespace
}  // namespace vandric::e2e
