#pragma once

// Runs the real program as a child process, the way a shell user would but
// without a shell: each argument reaches it exactly as given, blanks and
// brackets included. Every run gets a fresh scratch directory as its working
// directory, so the files that the run creates are exactly the files found
// there afterwards; standard output and standard error are captured next to
// that directory, not inside it.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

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

// One started run of the program. The destructor kills a run that is still
// going, so a failing test never leaves a process behind.
class BinaryRun {
 public:
  // `addressSpace`: bytes of address space the child may take (setrlimit
  // RLIMIT_AS, as `ulimit -v` sets it), 0 for no limit.
  BinaryRun(const std::string& binary, const std::vector<std::string>& arguments,
            std::size_t addressSpace = 0)
      : work_(scratch_.path() / "work") {
    std::filesystem::create_directory(work_);
    const std::string out = (scratch_.path() / "stdout").string();
    const std::string err = (scratch_.path() / "stderr").string();

    // Everything the child needs is prepared before the fork; after it the
    // child only makes system calls.
    std::vector<std::string> texts;
    texts.push_back(binary);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    const std::string work = work_.string();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || e < 0 || ::chdir(work.c_str()) != 0 || ::dup2(in, 0) < 0 ||
          ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) {
        ::_exit(126);
      }
      const rlimit limit{addressSpace, addressSpace};
      if (addressSpace != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }

  ~BinaryRun() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  BinaryRun(const BinaryRun&) = delete;
  BinaryRun& operator=(const BinaryRun&) = delete;

  bool running() const { return pid_ > 0 && !waited_; }
  const std::filesystem::path& workDir() const { return work_; }

  void sendSignal(int signal) const {
    if (running()) ::kill(pid_, signal);
  }

  // Waits for the end of the run.
  void wait() {
    if (!running()) return;
    int status = 0;
    rusage usage{};
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    waited_ = true;
    peakKib_ = usage.ru_maxrss;
    if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
  }

  // -1 unless the run ended by exiting.
  int exitCode() const { return exitCode_; }
  // The signal that killed the run, 0 if none did.
  int killedBy() const { return signal_; }
  // The run's peak resident set size in KiB, once it has ended.
  long peakResidentKib() const { return peakKib_; }

  std::string out() const { return readWholeFile(scratch_.path() / "stdout"); }
  std::string err() const { return readWholeFile(scratch_.path() / "stderr"); }

  // The names of everything in the working directory, sorted.
  std::vector<std::string> createdFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string file(const std::string& name) const { return readWholeFile(work_ / name); }

 private:
  ScratchDir scratch_;
  std::filesystem::path work_;
  pid_t pid_ = -1;
  bool waited_ = false;
  int exitCode_ = -1;
  int signal_ = 0;
  long peakKib_ = 0;
};

// What a finished run left behind: its streams, its status and every file it
// created with its content.
struct Outcome {
  int exitCode = -1;
  int killedBy = 0;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;
};

inline Outcome runToEnd(const std::string& binary, const std::vector<std::string>& arguments) {
  BinaryRun run(binary, arguments);
  run.wait();
  Outcome outcome{run.exitCode(), run.killedBy(), run.out(), run.err(), {}};
  for (const std::string& name : run.createdFiles()) outcome.files[name] = run.file(name);
  return outcome;
}

}  // namespace vandric::e2e
