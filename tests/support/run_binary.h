#pragma once

// Runs the real program as a child process, the way a shell user would but
// without a shell: each argument reaches it exactly as given, blanks and
// brackets included. Every run gets a fresh scratch directory as its working
// directory, so the files that the run creates are exactly the files found
// there afterwards; standard output and standard error are captured next to
// that directory, not inside it.

#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/child_process.h"

namespace vandric::e2e {

inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory under /tmp that lives as long as the object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = "/tmp/vandric-e2e-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The working directory of a run, "work" inside its scratch directory, made
// empty; the run's standard output and standard error go beside it.
inline std::filesystem::path madeWorkDir(const ScratchDir& scratch) {
  const std::filesystem::path work = scratch.path() / "work";
  std::filesystem::create_directory(work);
  return work;
}

// One started run of the program. The destructor kills a run that is still
// going, so a failing test never leaves a process behind. A run given an
// address space (bytes, 0: none) is limited to it by setrlimit, as
// `ulimit -v` would.
class BinaryRun {
 public:
  BinaryRun(const std::string& binary, const std::vector<std::string>& arguments,
            rlim_t addressSpace = 0)
      : work_(madeWorkDir(scratch_)),
        child_(binary, arguments, work_, ChildStream::toFile(scratch_.path() / "stdout"),
               ChildStream::toFile(scratch_.path() / "stderr"), addressSpace) {}

  bool running() const { return child_.running(); }
  const std::filesystem::path& workDir() const { return work_; }

  void sendSignal(int signal) const { child_.sendSignal(signal); }

  // Waits for the end of the run.
  void wait() { child_.wait(); }

  // -1 unless the run ended by exiting.
  int exitCode() const { return child_.exitCode(); }
  // The signal that killed the run, 0 if none did.
  int killedBy() const { return child_.killedBy(); }
  // The run's peak resident set size in KiB, once it has ended.
  long peakResidentKib() const { return child_.peakResidentKib(); }

  std::string out() const { return readWholeFile(scratch_.path() / "stdout"); }
  std::string err() const { return readWholeFile(scratch_.path() / "stderr"); }

  // The names of everything in the working directory, sorted.
  std::vector<std::string> createdFiles() const { return namesIn(work_); }

  std::string file(const std::string& name) const { return readWholeFile(work_ / name); }

 private:
  ScratchDir scratch_;
  std::filesystem::path work_;
  ChildProcess child_;
};

// What a finished run left behind: its streams, its status and every file it
// created with its content.
struct Outcome {
  int exitCode = -1;
  int killedBy = 0;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files{};
};

inline Outcome runToEnd(const std::string& binary, const std::vector<std::string>& arguments,
                        rlim_t addressSpace = 0) {
  BinaryRun run(binary, arguments, addressSpace);
  run.wait();
  Outcome outcome{
      .exitCode = run.exitCode(), .killedBy = run.killedBy(), .out = run.out(), .err = run.err()};
  for (const std::string& name : run.createdFiles()) outcome.files[name] = run.file(name);
  return outcome;
}

}  // namespace vandric::e2e
