// vandric-mpi under a real mpirun: on any number of ranks and threads a run
// prints and writes the bytes of the program on one thread, lines and all,
// within the output cap; a rank that dies ends the job with an error and no
// report.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "support/small_file_system.h"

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

// The run on 1, 2 and 4 ranks of 1 and 3 threads each prints and writes the
// bytes of the program on one thread, and nothing on standard error.
void expectTheBytesOfOneThreadOnEveryRankCount(const Arguments& arguments) {
  SCOPED_TRACE(arguments[0] + " " + arguments.back());
  const Outcome one = runToEnd(VANDRIC_BINARY, with(arguments, "/T1"));
  ASSERT_EQ(one.exitCode, 0) << one.err;
  for (int ranks : {1, 2, 4})
    for (const char* threads : {"/T1", "/T3"}) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks, " + threads);
      const Outcome shared = runToEnd(VANDRIC_MPIRUN, onRanks(ranks, with(arguments, threads)));
      EXPECT_EQ(shared.exitCode, 0) << shared.err;
      EXPECT_EQ(shared.err, "");
      // Compared whole but told briefly: sequence files run to megabytes.
      EXPECT_TRUE(shared.out == one.out) << "standard output differs";
      EXPECT_EQ(shared.files.size(), one.files.size());
      for (const auto& [name, bytes] : one.files)
        EXPECT_TRUE(shared.files.count(name) != 0 && shared.files.at(name) == bytes)
            << name << " differs";
    }
}

TEST(MpiRunTest, EveryRankAndThreadCountPrintsTheBytesOfOneThread) {
  const std::vector<Arguments> runs = {
      {"/G[40]", "/OFX", "/O", "/M"},
      {"/G[2 2 2 2 2]", "/OFX", "/O", "/M", "/BL4"},
      {"/G[3 3 3]", "/OFX", "/M", "/BU6"},
      {"/G[36]", "/OFX", "/RE[4]", "/FE[9]", "/O"},
      {"/G[2 12]", "/OFX", "/OB[12,2]", "/M"},
      {"/G[48]", "/OFX", "/O", "--plain-search"},
      {"/G[140]", "/OFX", "/BU4", "/M"},
      // Orbits split by their stabilisers: tasks of every piece cross ranks.
      {"/G[3 3 3 3]", "/OFX", "/BU6"},
  };
  for (const Arguments& arguments : runs) expectTheBytesOfOneThreadOnEveryRankCount(arguments);
}

// Lines come from every rank and reach the leader's files and console in
// the order of one thread: sequence files, the display rule, restricted
// searches, the scan loop of a group above 128 elements, and a cap far below
// the output, where ranks working ahead must wait for their turn.
TEST(MpiRunTest, LinesOfEveryRankAndThreadCountAreTheBytesOfOneThread) {
  const std::vector<Arguments> runs = {
      {"/G[40]", "/O", "/M"},
      {"/G[2 2 2 2 2]", "/O", "/M", "/BL4"},
      {"/G[24]", "/OFX", "/D2"},
      {"/G[12]", "/D1", "/O"},
      {"/G[3 3 3]", "/M", "/BU6"},
      {"/G[36]", "/RE[4]", "/FE[9]", "/O"},
      {"/G[2 12]", "/OB[12,2]", "/M"},
      {"/G[140]", "/BU4", "/M"},
      {"/G[32]", "/O", "--output-cap=256K"},
      {"/G[2 2 2 2 2 2]", "/D3", "/BU5", "--output-cap=1"},
  };
  for (const Arguments& arguments : runs) expectTheBytesOfOneThreadOnEveryRankCount(arguments);
}

// What a job cannot do is refused, or fails, by the leader alone, as the
// program on its own would: a checkpoint with lines, an output cap of
// nothing, a group that cannot be built, a sequence file that cannot be
// created (after the summary, as on one machine).
TEST(MpiRunTest, WhatAJobCannotDoIsToldOnceByTheLeader) {
  const struct {
    Arguments arguments;
    std::string err;
  } cases[] = {
      {{"/G[12]", "/O", "--checkpoint=z12.ckpt"},
       "Checkpoints are for count-only runs: give \"/OFX\" and leave out \"/D\".\n"},
      {{"/G[12]", "/D", "--output-cap=0"},
       "--output-cap=0: the cap must be a number of bytes above 0, or of KiB, MiB or GiB with K, "
       "M or G after it, up to 1T.\n"},
      {{"/G[0]"}, ""},
      {{"/G[12]", "/OF[no such directory/12.txt]"},
       "An error occured.  Reason: Cannot open sequence file \"no such directory/12.txt\": No "
       "such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const Outcome single = runToEnd(VANDRIC_BINARY, c.arguments);
    const Outcome refused = runToEnd(VANDRIC_MPIRUN, onRanks(3, c.arguments));
    EXPECT_EQ(refused.out, single.out);
    EXPECT_TRUE(single.files.empty());
    EXPECT_TRUE(refused.files.empty());
    // mpirun adds its own lines after a job whose ranks did not all end
    // with 0; the program's come first, once.
    const std::string expected = c.err.empty() ? single.err : c.err;
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(single.err, expected);
    EXPECT_EQ(refused.err.substr(0, expected.size()), expected);
    EXPECT_EQ(refused.err.find(expected, 1), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("MPI_ABORT"), std::string::npos) << "every rank ends on its own";
    EXPECT_EQ(refused.exitCode, single.exitCode);
  }
}

// A sequence file that fills its disk stops every rank: the leader cuts the
// file back to its last whole line, the start of the complete output, and
// says so, as on one machine.
TEST(MpiRunTest, AFullDiskStopsEveryRankWithTheFirstWholeLines) {
  SmallFileSystem disk("2m");
  if (!disk.problem().empty()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.problem();
  const Arguments run = {"/G[30]", "/O", "/M"};
  const Outcome complete = runToEnd(VANDRIC_BINARY, with(run, "/T1"));
  ASSERT_EQ(complete.exitCode, 0);
  const std::string& full = complete.files.at("30.txt");
  const std::string path = (disk.path() / "30.txt").string();
  const Outcome job =
      runToEnd(VANDRIC_MPIRUN, onRanks(3, with(with(run, "/T2"), "/OF[" + path + "]")));
  const std::string got = readWholeFile(path);
  EXPECT_EQ(job.exitCode, 1);
  const std::string told = "An error occured.  Reason: Cannot write sequence file \"" + path +
                           "\": " + std::strerror(ENOSPC) + " (the file holds the first " +
                           std::to_string(std::count(got.begin(), got.end(), '\n')) +
                           " whole lines)\n";
  // The leader stops the other ranks with MPI_Abort, and mpirun forwards
  // the leader's standard error on a schedule of its own: its notice of the
  // abort may stand before the leader's line or after it. The line is there,
  // whole and once.
  const std::size_t toldAt = job.err.find(told);
  ASSERT_NE(toldAt, std::string::npos) << job.err;
  EXPECT_EQ(job.err.find(told, toldAt + 1), std::string::npos) << job.err;
  EXPECT_EQ(job.out.find("Statistics"), std::string::npos) << "a report was printed";
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), '\n') << "the file ends inside a line";
  EXPECT_LT(got.size(), full.size()) << "the disk did not fill";
  EXPECT_TRUE(full.compare(0, got.size(), got) == 0)
      << "the " << got.size() << " bytes left are not the start of the complete file";
}

// Ranks under an address-space limit (each process's, set on mpirun and
// inherited by the ranks) that a class run exceeds: the job ends with the
// bytes of one process, or a rank that ran out says so and ends the job with
// exit 1; no rank ends by a signal. At the parent of this test's commit
// Z_60 here ended a rank with "terminate called" (SIGABRT) in about half
// the trials, the class merge failing beside threads still running.
TEST(MpiRunTest, RanksThatRunOutOfMemorySaySoAndNoneEndsByASignal) {
  const Arguments run = {"/G[60]", "/OFX", "/O", "/M", "/T2"};
  const Outcome one = runToEnd(VANDRIC_BINARY, with(run, "/T4"));
  ASSERT_EQ(one.exitCode, 0) << one.err;
  for (const rlim_t mib : {600, 800}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    const Outcome job = runToEnd(VANDRIC_MPIRUN, onRanks(2, run), mib << 20);
    EXPECT_EQ(job.err.find("terminate called"), std::string::npos) << job.err;
    EXPECT_EQ(job.err.find("exited on signal"), std::string::npos) << job.err;
    EXPECT_EQ(job.killedBy, 0);
    if (job.exitCode == 0) {
      EXPECT_EQ(job.out, one.out);
      EXPECT_EQ(job.err, one.err);
      EXPECT_TRUE(job.files == one.files) << "the files differ";
      continue;
    }
    EXPECT_EQ(job.exitCode, 1);
    // mpirun adds its own lines, before or after the rank's.
    EXPECT_NE(job.err.find("An error occured.  Reason: Not enough memory.\n"), std::string::npos)
        << job.err;
    EXPECT_EQ(job.out.find("Statistics"), std::string::npos) << "a report was printed";
    EXPECT_TRUE(job.files.empty()) << "a file was written";
  }
}

// Ranks on one host share its `--memory`, and the counts that travel at the
// end are charged within each rank's part: a rank's tally made into bytes
// beside it, and at the leader its own tally, a rank's bytes, their
// decoding and the merge. The job completes with the bytes of one process,
// or says that memory lacks; either way no rank goes far past its part
// (here a third of the budget). Over Z_60 under 1G the leader, which
// neither charged nor spared those copies, completed at 475 MiB where its
// part is 341, and under 2G the job completes.
TEST(MpiRunTest, RanksKeepTheCountsTheySendWithinTheirPartOfTheBudget) {
  const Arguments run = {"/G[60]", "/OFX", "/O", "/M", "/T5"};
  const Outcome one = runToEnd(VANDRIC_BINARY, run);
  ASSERT_EQ(one.exitCode, 0) << one.err;
  const struct {
    long mib;
    bool completes;
  } cases[] = {{1024, false}, {2048, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mib) + "M");
    BinaryRun job(VANDRIC_MPIRUN, onRanks(3, with(run, "--memory=" + std::to_string(c.mib) + "M")));
    job.wait();
    EXPECT_EQ(job.killedBy(), 0);
    EXPECT_LE(job.peakResidentKib(), (c.mib / 3 + 64) << 10)
        << "KiB at the peak of the largest rank";
    if (job.exitCode() == 0) {
      EXPECT_EQ(job.out(), one.out);
      continue;
    }
    EXPECT_FALSE(c.completes) << job.err();
    EXPECT_EQ(job.exitCode(), 1);
    EXPECT_NE(job.err().find("An error occured.  Reason: Not enough memory.\n"), std::string::npos)
        << job.err();
  }
}

// A job of three ranks stopped with a checkpoint, resumed on two ranks of
// other thread counts, ends with the bytes of one thread.
TEST(MpiRunTest, ACheckpointOfThreeRanksResumesOnTwo) {
  // Z_70 over the whole tree takes about 40 s of processor time, so the job
  // is still searching when its first checkpoint (a tenth of a second in)
  // appears. The signal waits for that file rather than for a fixed time:
  // on a busy machine mpirun alone may take longer than any fixed pause to
  // start the ranks.
  const Arguments run = {"/G[70]", "/OFX", "/O", "--plain-search"};
  ScratchDir dir;
  const std::string file = (dir.path() / "z70.ckpt").string();
  BinaryRun job(VANDRIC_MPIRUN, onRanks(3, with(with(with(run, "/T2"), "--checkpoint=" + file),
                                                "--checkpoint-interval=0.1")));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (job.running() && !std::filesystem::exists(file) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

// Z_50's 790 MB of lines, written once by the program on its own.
class MpiLinesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    complete_ = std::make_unique<BinaryRun>(VANDRIC_BINARY, Arguments{"/G[50]", "/T8"});
    complete_->wait();
  }
  static void TearDownTestSuite() { complete_.reset(); }
  void SetUp() override { ASSERT_EQ(complete_->exitCode(), 0) << complete_->err(); }

  static std::filesystem::path complete() { return complete_->workDir() / "50.txt"; }

  // Whether `file` holds the first `size` bytes of the complete file
  // (all of it: -1), read a piece at a time.
  static bool startsTheCompleteFile(const std::filesystem::path& file, std::uintmax_t size) {
    std::ifstream a(file, std::ios::binary);
    std::ifstream b(complete(), std::ios::binary);
    std::string x(std::size_t{1} << 20, '\0');
    std::string y(x.size(), '\0');
    for (std::uintmax_t left = size; left > 0;) {
      const auto want = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, x.size()));
      a.read(x.data(), want);
      b.read(y.data(), want);
      const std::streamsize got = a.gcount();
      if (b.gcount() != got ||
          x.compare(0, static_cast<std::size_t>(got), y, 0, static_cast<std::size_t>(got)) != 0)
        return false;
      if (got < want) return size == std::uintmax_t(-1) && b.peek() == EOF;
      left -= static_cast<std::uintmax_t>(got);
    }
    return true;
  }

  // The sequence file a job left is the start of the complete one, whole
  // lines only, and shorter.
  static void expectLeadingLines(const BinaryRun& job) {
    expectLeadingLines(job.workDir() / "50.txt");
  }
  static void expectLeadingLines(const std::filesystem::path& file) {
    const std::uintmax_t size = std::filesystem::file_size(file);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(readWholeFile(file).back(), '\n') << "the file ends inside a line";
    EXPECT_LT(size, std::filesystem::file_size(complete()));
    EXPECT_TRUE(startsTheCompleteFile(file, size))
        << "the " << size << " bytes written are not the start of the complete output";
  }

 private:
  static std::unique_ptr<BinaryRun> complete_;
};

std::unique_ptr<BinaryRun> MpiLinesTest::complete_;

// Ranks that work far ahead of the lines being written wait once their
// lines reach the cap, at the leader or at home: 790 MB of lines through 3
// ranks that may hold 4 MB each (without the cap they hold hundreds).
TEST_F(MpiLinesTest, LinesWaitWithinTheCap) {
  BinaryRun job(VANDRIC_MPIRUN, onRanks(3, {"/G[50]", "/T5", "--output-cap=4M"}));
  job.wait();
  ASSERT_EQ(job.exitCode(), 0) << job.err();
  EXPECT_TRUE(startsTheCompleteFile(job.workDir() / "50.txt", std::uintmax_t(-1)));
  EXPECT_LT(job.peakResidentKib(), 128 * 1024) << "KiB at the peak of the largest rank";
}

// The process of rank 1 of a job that runs in `job`'s directory, or -1.
pid_t rankOne(const BinaryRun& job) {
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
      return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

// Waits until the job's sequence file holds something.
bool linesAppear(const BinaryRun& job) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code ec;
  while (!(std::filesystem::exists(job.workDir() / "50.txt", ec) &&
           std::filesystem::file_size(job.workDir() / "50.txt", ec) > 0)) {
    if (!job.running() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A rank killed during the run ends the whole job with a non-zero status,
// and no statistics file is written as if the run had completed; a sequence
// file holds no more than the leading lines the leader had in order. The
// job without lines must still search when rank 1 is killed, half a second
// after it starts: Z_70 over the whole tree takes about 40 s of processor
// time, some 7 s on three ranks of one thread (Z_64 took 1 to 1.5 s
// there, and the test failed once in a busy suite).
TEST_F(MpiLinesTest, ARankThatDiesEndsTheJobWithoutAReport) {
  const Arguments runs[] = {{"/G[70]", "/OFX", "/T1", "--plain-search"},
                            {"/G[50]", "/T1", "--output-cap=4M"}};
  for (const Arguments& arguments : runs) {
    SCOPED_TRACE(arguments[1]);
    const bool lines = arguments[1] != "/OFX";
    BinaryRun job(VANDRIC_MPIRUN, onRanks(3, arguments));
    // The ranks are mpirun's children; rank 1 is told by its environment.
    pid_t victim = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (victim < 0 && std::chrono::steady_clock::now() < deadline) {
      victim = rankOne(job);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(victim, 0) << "rank 1 never started";
    if (lines)
      ASSERT_TRUE(linesAppear(job)) << "no lines appeared";
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(victim, SIGKILL);
    job.wait();
    EXPECT_NE(job.exitCode(), 0);
    EXPECT_EQ(job.out().find("Statistics"), std::string::npos) << "a report was printed";
    for (const std::string& name : job.createdFiles())
      EXPECT_EQ(name.find("{Stats}"), std::string::npos) << name;
    if (lines) expectLeadingLines(job);
  }
}

// A signal stops every rank: the leader says how far the job got and leaves
// the leading lines it had written, and no report; as soon as lines come,
// and after 300 MB of them. mpirun passes the signal on a second late (a
// job of Z_50 into a file had ended before it on a busy machine), and kills
// the ranks a second after that, so the test sets the pace: the sequence
// file is a FIFO that the test reads, once it has sent the signal, at most
// 64 KiB every 2 ms. The leader writes no faster, and the rest of Z_50's
// 790 MB would take 15 seconds or more: the job is still under way when the
// signal comes, and the leader, which writes no more lines after it, ends in
// time.
TEST_F(MpiLinesTest, AnInterruptLeavesTheLeadingLines) {
  // mpirun ends a job on SIGINT as on SIGTERM: it sends the ranks SIGTERM.
  const struct {
    int signal;
    std::size_t before;  // bytes of lines read before the signal
  } cases[] = {{SIGTERM, 1}, {SIGINT, std::size_t{300} << 20}};
  for (const auto& c : cases) {
    const char* name = "SIGTERM";
    SCOPED_TRACE(std::string(c.signal == SIGINT ? "SIGINT" : "SIGTERM") + " after " +
                 std::to_string(c.before) + " bytes");
    ScratchDir dir;
    const std::string fifo = (dir.path() / "50.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
    // Open before the job starts, so that the leader's open does not wait.
    const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(in, 0) << std::strerror(errno);
    BinaryRun job(VANDRIC_MPIRUN,
                  onRanks(3, {"/G[50]", "/T2", "--output-cap=4M", "/OF[" + fifo + "]"}));
    const std::filesystem::path got = dir.path() / "got.txt";
    std::ofstream lines(got, std::ios::binary);
    std::size_t read = 0;
    std::vector<char> block(std::size_t{1} << 16);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool sent = false;
    while (std::chrono::steady_clock::now() < deadline) {
      const ssize_t n = ::read(in, block.data(), block.size());
      if (n > 0) {
        lines.write(block.data(), n);
        read += static_cast<std::size_t>(n);
        if (!sent && read >= c.before) job.sendSignal(c.signal);
        sent = sent || read >= c.before;
        if (sent) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      } else if (n == 0 && read > 0) {
        break;  // the leader has closed the file
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    ::close(in);
    lines.close();
    job.wait();
    ASSERT_TRUE(sent) << "the lines ended after " << read << " bytes";
    ASSERT_NE(job.exitCode(), 0) << "the job ended before the signal";
    EXPECT_EQ(job.err().rfind(
                  std::string("Interrupted by ") + name + " before the search was complete: ", 0),
              0u)
        << job.err();
    EXPECT_EQ(job.createdFiles(), std::vector<std::string>{}) << "a report was written";
    expectLeadingLines(got);
  }
}

}  // namespace
}  // namespace vandric::e2e
