#pragma once

// A program started as a child process, the way a shell would start it but
// without a shell: each argument reaches it exactly as given. The tests that
// run the real program (to files, to a pipe, to a terminal) differ only in
// where its standard output and standard error go; the starting, stopping and
// reaping are here, once. Header only: the census tests use it without the
// support library.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vandric::e2e {

// Where one of the child's standard streams goes: a file that the child
// creates (or empties), or a descriptor that the parent holds open.
struct ChildStream {
  static ChildStream toFile(const std::filesystem::path& path) { return {.file = path.string()}; }
  static ChildStream toDescriptor(int descriptor) { return {.descriptor = descriptor}; }

  std::string file{};
  int descriptor = -1;
};

// The names of everything in a directory, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One started child, with /dev/null as its standard input, in the working
// directory given. The destructor kills a child that is still running and
// reaps it, so a failing test never leaves a process behind. A child given
// an address space (bytes, 0: none) is limited to it by setrlimit, as
// `ulimit -v` would. Descriptors of the parent that the child must not keep
// open (the far end of a pipe, a terminal's master side) are to be opened
// with close-on-exec.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& workDir, const ChildStream& out, const ChildStream& err,
               rlim_t addressSpace = 0) {
    // Everything the child needs is prepared before the fork; after it the
    // child only makes system calls.
    std::vector<std::string> texts;
    texts.push_back(program);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    const std::string work = workDir.string();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int o = streamIn(out);
      const int e = streamIn(err);
      if (in < 0 || o < 0 || e < 0 || ::chdir(work.c_str()) != 0 || ::dup2(in, 0) < 0 ||
          ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
        ::_exit(126);
      if (addressSpace != 0) {
        const rlimit limit{addressSpace, addressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0 && !waited_; }

  void sendSignal(int signal) const {
    if (running()) ::kill(pid_, signal);
  }

  // Waits for the end of the child.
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

  // Kills a child still running, and reaps it.
  void stop() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    wait();
  }

  // -1 unless the child ended by exiting.
  int exitCode() const { return exitCode_; }
  // The signal that killed the child, 0 if none did.
  int killedBy() const { return signal_; }
  // The child's peak resident set size in KiB, once it has ended.
  long peakResidentKib() const { return peakKib_; }

 private:
  // Called in the child only.
  static int streamIn(const ChildStream& stream) {
    return stream.descriptor >= 0 ? stream.descriptor
                                  : ::open(stream.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }

  pid_t pid_ = -1;
  bool waited_ = false;
  int exitCode_ = -1;
  int signal_ = 0;
  long peakKib_ = 0;
};

}  // namespace vandric::e2e
