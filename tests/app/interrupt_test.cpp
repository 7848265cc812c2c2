// Interrupts, end to end: SIGINT and SIGTERM at random moments of a run on
// many threads, while other searches keep every core busy, leave the
// sequence file and the console holding exactly the first lines of the
// complete output; a signal once the search is complete waits until the
// report and the file being written are whole.
//
// The trials are a sample: a hole comes from a task that completes in the
// instant between the stop and the writer's last look, so each trial finds
// one with some chance. VANDRIC_INTERRUPT_TRIALS=N runs N trials instead of
// the default, for a stress run by hand; VANDRIC_INTERRUPT_SEED=S repeats the
// moments of a failed run, whose seed the failure tells.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "support/sanitizers.h"

namespace vandric::e2e {
namespace {

const std::string binary = VANDRIC_BINARY;

constexpr bool sanitized = builtWithSanitizers;

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::stoull(value) : otherwise;
}

// A run with its standard output on a pipe that the test reads as it comes,
// so that the test knows how far the output has got; standard error goes to
// a file and the run works in a scratch directory, as in BinaryRun.
class PipedRun {
 public:
  // `prepare` may put files into the working directory before the run.
  explicit PipedRun(const std::vector<std::string>& arguments,
                    const std::function<void(const std::filesystem::path&)>& prepare = {})
      : work_(preparedWorkDir(scratch_, prepare)),
        pipe_(openedPipe()),
        child_(binary, arguments, work_, ChildStream::toDescriptor(pipe_.in),
               ChildStream::toFile(scratch_.path() / "stderr")) {
    ::close(pipe_.in);
    pipe_.in = -1;
  }
  ~PipedRun() {
    child_.stop();
    if (pipe_.out >= 0) ::close(pipe_.out);
  }
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;

  // Up to `size` bytes of standard output; 0 once the run has closed it.
  // (Standard output is a pipe: a run writes no more of it than the test
  // has read and 64 KiB.)
  std::size_t read(char* into, std::size_t size) {
    while (true) {
      const ssize_t n = ::read(pipe_.out, into, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw std::runtime_error(std::string("read: ") + std::strerror(errno));
    }
  }
  void sendSignal(int signal) const { child_.sendSignal(signal); }
  void wait() { child_.wait(); }

  int exitCode() const { return child_.exitCode(); }
  int killedBy() const { return child_.killedBy(); }
  std::string err() const { return readWholeFile(scratch_.path() / "stderr"); }
  const std::filesystem::path& workDir() const { return work_; }
  std::vector<std::string> createdFiles() const { return namesIn(work_); }

 private:
  // The pipe's ends, both close-on-exec: the child has its writing end as
  // standard output only, so the test sees the end of the output when the
  // run closes it.
  struct Pipe {
    int out = -1;  // the test reads here
    int in = -1;   // the run writes here
  };
  static Pipe openedPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    return {ends[0], ends[1]};
  }
  static std::filesystem::path preparedWorkDir(
      const ScratchDir& scratch, const std::function<void(const std::filesystem::path&)>& prepare) {
    std::filesystem::path work = madeWorkDir(scratch);
    if (prepare) prepare(work);
    return work;
  }

  ScratchDir scratch_;
  std::filesystem::path work_;
  Pipe pipe_;
  ChildProcess child_;
};

// Bytes compared, as they come, with the start of a file of hundreds of
// megabytes, which is never held whole.
class PrefixCheck {
 public:
  explicit PrefixCheck(const std::filesystem::path& whole) : whole_(whole, std::ios::binary) {
    if (!whole_) throw std::runtime_error("cannot read " + whole.string());
  }
  void add(const char* bytes, std::size_t size) {
    if (size == 0) return;
    last_ = bytes[size - 1];
    if (differsAt_ == npos) {
      expected_.resize(size);
      whole_.read(expected_.data(), static_cast<std::streamsize>(size));
      const auto got = static_cast<std::size_t>(whole_.gcount());
      const auto at = std::mismatch(bytes, bytes + got, expected_.data()).first - bytes;
      if (static_cast<std::size_t>(at) < size) differsAt_ = seen_ + static_cast<std::uint64_t>(at);
    }
    seen_ += size;
  }
  void addFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(std::size_t{1} << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
      add(block.data(), static_cast<std::size_t>(in.gcount()));
  }

  static constexpr std::uint64_t npos = ~std::uint64_t{0};
  std::uint64_t seen() const { return seen_; }
  // The first byte that is not the complete output's, or npos.
  std::uint64_t differsAt() const { return differsAt_; }
  bool endsWithALine() const { return seen_ == 0 || last_ == '\n'; }

 private:
  std::ifstream whole_;
  std::vector<char> expected_;
  std::uint64_t seen_ = 0;
  std::uint64_t differsAt_ = npos;
  char last_ = 0;
};

const char* nameOf(int signal) {
  return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

// What standard error holds after a signal stopped the search: one line, with
// a count.
bool toldAPartialCount(const std::string& err, int signal) {
  const std::string told =
      std::string("Interrupted by ") + nameOf(signal) + " before the search was complete: ";
  const std::string tail = " atoms counted so far (a partial count).\n";
  if (err.rfind(told, 0) != 0 || err.size() < told.size() + tail.size() + 1) return false;
  const std::size_t digits = err.find_first_not_of("0123456789", told.size());
  return digits > told.size() && err.compare(digits, std::string::npos, tail) == 0;
}

// Z_44 on 64 threads with every line on the console too: 222 MB of lines,
// and late in the run, where the threads share out ever smaller tasks, many
// complete around any moment. Under the sanitizers, which slow the program
// tenfold and more, Z_36's 30 MB.
const std::string trialGroup = sanitized ? "36" : "44";
const std::string trialFile = trialGroup + ".txt";

TEST(E2eParallelInterruptTrialTest, SignalsAtRandomMomentsLeaveTheFirstLinesOfEveryOutput) {
  // The complete output, made once by an uninterrupted run.
  BinaryRun reference(binary, {"/G[" + trialGroup + "]", "/D"});
  reference.wait();
  ASSERT_EQ(reference.exitCode(), 0);
  const std::filesystem::path console = reference.workDir() / ".." / "stdout";
  const std::filesystem::path file = reference.workDir() / trialFile;
  // The console holds the summary, the lines and then the report, which is
  // the statistics file's text.
  const std::string summaryEnd = "Display Format: Standard Format\n";
  std::string head(4096, '\0');
  std::ifstream(console, std::ios::binary).read(head.data(), 4096);
  ASSERT_NE(head.find(summaryEnd), std::string::npos);
  const std::uint64_t summary = head.find(summaryEnd) + summaryEnd.size();
  const std::uint64_t linesEnd =
      std::filesystem::file_size(console) - reference.file(trialGroup + "{Stats}.txt").size();

  // Other searches keep every core busy, as on a shared machine: the
  // search threads are then put off at any point, the moment of a stop
  // included.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  BinaryRun load(binary, {"/G[100]", "/OFX", "--plain-search", "/T" + std::to_string(cores)});

  const std::uint64_t trials = fromEnvironment("VANDRIC_INTERRUPT_TRIALS", sanitized ? 4 : 20);
  const std::uint64_t seed = fromEnvironment("VANDRIC_INTERRUPT_SEED", std::random_device{}());
  SCOPED_TRACE("VANDRIC_INTERRUPT_SEED=" + std::to_string(seed));
  std::mt19937_64 random(seed);
  // A signal is sent once the test has read some bytes of the console, at
  // most all but the last 4 MiB of the lines. Until the test reads them, the
  // run cannot write them (the pipe and the console's buffer hold 64 KiB and
  // 1 MiB at most), so it cannot have left its search: every trial
  // interrupts a search still under way, however fast or slow the machine.
  const std::uint64_t margin = std::uint64_t{4} << 20;
  ASSERT_GT(linesEnd, summary + margin);
  // Moments late in the run come more often: there the tasks are small,
  // and many complete around any moment.
  std::uniform_real_distribution<double> uniform(0, 1);
  auto moment = [&] {
    const double u = uniform(random);
    const auto span = static_cast<double>(linesEnd - margin - summary);
    return linesEnd - margin - static_cast<std::uint64_t>(span * u * u);
  };
  std::vector<char> block(std::size_t{1} << 16);
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    const int signal = trial % 2 == 0 ? SIGINT : SIGTERM;
    const std::uint64_t at = moment();
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + nameOf(signal) + " after " +
                 std::to_string(at) + " bytes of the console");
    // More threads than the cap of four per core are cut to it with a warning;
    // the many threads are what matters here, not the warning.
    PipedRun run({"/G[" + trialGroup + "]", "/D", "/T64", "--no-warnings"});
    PrefixCheck shown(console);
    bool sent = false;
    while (true) {
      if (!sent && shown.seen() >= at) {
        run.sendSignal(signal);
        sent = true;
      }
      const std::size_t n = run.read(block.data(), block.size());
      if (n == 0) break;
      shown.add(block.data(), n);
    }
    run.wait();
    ASSERT_TRUE(sent) << "the console ended after " << shown.seen() << " bytes";
    ASSERT_EQ(run.killedBy(), 0) << "killed by signal " << run.killedBy();
    EXPECT_EQ(run.exitCode(), 128 + signal);
    EXPECT_TRUE(toldAPartialCount(run.err(), signal)) << run.err();
    EXPECT_EQ(run.createdFiles(), std::vector<std::string>{trialFile});

    EXPECT_EQ(shown.differsAt(), PrefixCheck::npos)
        << "the console is not the start of the complete output from byte " << shown.differsAt();
    EXPECT_TRUE(shown.endsWithALine()) << "the console ends inside a line";
    EXPECT_LE(shown.seen(), linesEnd) << "a report was printed";

    PrefixCheck written(file);
    written.addFile(run.workDir() / trialFile);
    EXPECT_EQ(written.differsAt(), PrefixCheck::npos)
        << "the sequence file is not the start of the complete output from byte "
        << written.differsAt() << " of " << written.seen();
    EXPECT_TRUE(written.endsWithALine()) << "the sequence file ends inside a line";
    // (The file may be whole: the threads may all have finished, the writer
    // not, and it writes what waits in order before it ends.)
    if (HasFailure()) break;
  }
}

// Reads standard output until it holds `size` bytes, or ends.
void readUntil(PipedRun& run, std::string& shown, std::size_t size) {
  char block[4096];
  while (shown.size() < size) {
    const std::size_t n = run.read(block, std::min(sizeof block, size - shown.size()));
    if (n == 0) return;
    shown.append(block, n);
  }
}

// A signal once the search is complete, while the report goes to the
// console or while the statistics file is written, waits until both are
// whole; a plot or a JSON file not begun is left out, and the message says
// so. The run is held where the test wants it: the console is a pipe that
// the test stops reading, or the statistics file a FIFO, and the report, of
// half a megabyte, is far more than either holds, so the run is blocked in
// the middle of it when the signal comes.
TEST(E2eInterruptTest, ASignalWhileTheReportIsWrittenWaitsUntilItIsWhole) {
  const std::vector<std::string> search = {"/G[30]", "/OFX", "/O", "/M", "/OFS[stats.txt]"};
  const struct {
    int signal;
    bool inStatisticsFile;  // else while the report goes to the console
    std::vector<std::string> more;
    std::string leftOut;
  } cases[] = {
      {SIGINT, false, {}, ""},
      {SIGTERM, false, {"--json=r.json"}, "; the JSON file \"r.json\" was not written"},
      {SIGTERM, true, {}, ""},
      {SIGINT,
       true,
       {"--plot=p.svg", "--json=r.json"},
       "; the plot file \"p.svg\" and the JSON file \"r.json\" were not written"},
  };
  const Outcome whole = runToEnd(binary, search);
  ASSERT_EQ(whole.exitCode, 0);
  const std::string& report = whole.files.at("stats.txt");
  const std::size_t summary = whole.out.size() - report.size();
  ASSERT_EQ(whole.out.substr(summary), report);
  ASSERT_GT(report.size(), std::size_t{1} << 18) << "the report fits into a pipe";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.signal)) +
                 (c.inStatisticsFile ? " in the statistics file" : " on the console") +
                 (c.more.empty() ? "" : " with " + c.more.back()));
    std::vector<std::string> arguments = search;
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    // The FIFO is open for reading before the run starts, so that no open
    // of it for writing waits.
    int fifo = -1;
    PipedRun run(arguments, [&](const std::filesystem::path& work) {
      if (!c.inStatisticsFile) return;
      const std::string path = (work / "stats.txt").string();
      if (::mkfifo(path.c_str(), 0644) != 0 ||
          (fifo = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
        throw std::runtime_error(std::string("fifo: ") + std::strerror(errno));
    });
    std::string shown;
    std::string written;
    auto readFifo = [&](bool toTheEnd) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      char block[4096];
      while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::read(fifo, block, sizeof block);
        if (n > 0) {
          written.append(block, static_cast<std::size_t>(n));
          if (!toTheEnd) return;
        } else if (n == 0 && toTheEnd && !written.empty()) {
          return;  // the writer has closed it
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      FAIL() << "the statistics file did not come";
    };
    if (c.inStatisticsFile) {
      readUntil(run, shown, whole.out.size());
      readFifo(false);
    } else {
      readUntil(run, shown, summary + 1);
    }
    run.sendSignal(c.signal);
    if (c.inStatisticsFile) readFifo(true);
    readUntil(run, shown, std::string::npos);
    run.wait();
    if (fifo >= 0) ::close(fifo);

    ASSERT_EQ(run.killedBy(), 0) << "killed by signal " << run.killedBy();
    EXPECT_EQ(run.exitCode(), 128 + c.signal);
    EXPECT_EQ(run.err(), std::string("Interrupted by ") + nameOf(c.signal) +
                             " after the search was complete: the report and the files written "
                             "are whole" +
                             c.leftOut + ".\n");
    EXPECT_TRUE(shown == whole.out) << "the console is not the whole report";
    if (c.inStatisticsFile)
      EXPECT_TRUE(written == report) << "the statistics file is not whole";
    else
      EXPECT_TRUE(readWholeFile(run.workDir() / "stats.txt") == report)
          << "the statistics file is not whole";
    EXPECT_EQ(run.createdFiles(), std::vector<std::string>{"stats.txt"});
  }
}

}  // namespace
}  // namespace vandric::e2e
