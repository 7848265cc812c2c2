#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <vandric/vandric.h>

#include "api/counts_of.h"
#include "api/run_settings.h"
#include "base/output_sink.h"
#include "classes/statistics.h"
#include "config/settings.h"
#include "runtime/run_search.h"

namespace vandric {

// The search writes the sequence file's bytes into a pipe, from the thread
// of its own that runs it, and the reader takes them out. The pipe is the
// bound on what waits between them: once it is full, the search's writing
// thread waits in write(2), the output finished ahead of its turn grows to
// the output cap and the search threads pause, as for a slow disk. The lines
// are the file's by construction, written by the same code.
struct AtomStream::State {
  int readFd = -1;
  std::thread search;
  // The engine's stop flag: raised by stop(), by the request's stop source
  // (passed on by the reader) and by the destructor.
  std::atomic<bool> halt{false};
  std::atomic<bool> haltedByReader{false};
  std::optional<StopSource> requestStop;
  bool ended = false;
  std::string pending;  // bytes read after the last whole line
  std::uint64_t lines = 0;
  // Written by the search thread before it closes the pipe; read after it
  // is joined.
  std::exception_ptr failure;
  SearchOutcome outcome;
  std::optional<Counts> counts;  // of a run that went to its end

  void passOnStop() {
    if (requestStop && requestStop->stopRequested()) halt.store(true);
  }
  // Joins the search once the pipe is at its end, and closes the pipe.
  void finish() {
    if (search.joinable()) search.join();
    if (readFd >= 0) ::close(readFd);
    readFd = -1;
    ended = true;
  }
};

namespace {

// 1 MiB where the system allows it: fewer hand-overs between the threads.
constexpr int pipeBytes = 1 << 20;
constexpr std::size_t readBytes = 1 << 16;
// The output a stream's search may hold ahead of its reader, unless the
// request sets one. A reader is mostly slower than the search (a Python
// loop), so what waits only needs to keep the threads busy between reads;
// the console program's larger cap is for a disk that keeps up.
constexpr std::size_t streamOutputCap = std::size_t{32} << 20;

}  // namespace

AtomStream::AtomStream(const AbelianGroup& group, const Request& request)
    : state_(std::make_unique<State>()) {
  // The settings are made here, so that a fault of the request is raised
  // to the caller, before any thread starts.
  auto settings = std::make_unique<Settings>();
  try {
    fillSettings(*settings, group, request, true);
    requireRunFits(*settings, request, true);
  } catch (...) {
    throwAsLibraryError(std::current_exception());
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw Error(std::string("Cannot make the pipe for the atoms: ") + std::strerror(errno));
  ::fcntl(fds[1], F_SETPIPE_SZ, pipeBytes);
  State& s = *state_;
  s.readFd = fds[0];
  s.requestStop = request.stop;
  SearchLimits limits = searchLimits(request);
  limits.stop = &s.halt;
  if (limits.outputCap == 0) limits.outputCap = streamOutputCap;
  ProgressReport progress = progressReport(request);
  try {
    s.search = std::thread(
        [&s, writeFd = fds[1], limits, progress, settings = std::move(settings)]() mutable {
          OutputSink sink(writeFd, "the atom stream", true);
          try {
            Statistics statistics;
            const auto start = std::chrono::steady_clock::now();
            s.outcome = runSearch(settings->group(), *settings, nullptr, &sink, statistics, limits,
                                  nullptr, nullptr, progress);
            sink.close();
            if (s.outcome.complete && !s.outcome.stopRequested) {
              s.counts = countsOf(*settings, statistics);
              s.counts->threads = s.outcome.threads;
              s.counts->seconds =
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
          } catch (...) {
            s.failure = std::current_exception();
          }
          // The sink's destructor closes the pipe: the reader's end of file.
        });
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw Error("Cannot start the search's thread.");
  }
}

AtomStream::~AtomStream() {
  State& s = *state_;
  if (s.ended) return;
  s.halt.store(true);
  // What the search still writes is read and dropped, so that its writing
  // thread never waits on a pipe nobody reads.
  std::string scratch(readBytes, '\0');
  while (s.readFd >= 0) {
    const ssize_t n = ::read(s.readFd, scratch.data(), scratch.size());
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  s.finish();
}

void AtomStream::stop() {
  state_->haltedByReader = true;
  state_->halt.store(true);
}

std::uint64_t AtomStream::atomsRead() const {
  return state_->lines;
}

const Counts& AtomStream::counts() const {
  // Set by the search's thread, which finish() has joined once read() told
  // the end.
  if (!state_->ended || !state_->counts)
    throw Error("The atoms' counts are known once the stream has read a whole run to its end.");
  return *state_->counts;
}

AtomStream::Read AtomStream::read(std::string& lines, std::chrono::milliseconds wait) {
  State& s = *state_;
  lines.clear();
  if (s.ended) return Read::End;
  const bool forever = wait == std::chrono::milliseconds::max();
  const auto deadline = forever ? std::chrono::steady_clock::time_point::max()
                                : std::chrono::steady_clock::now() + wait;
  std::string buffer(readBytes, '\0');
  while (true) {
    s.passOnStop();
    // In slices, so that a stop source raised meanwhile reaches the search.
    int slice = 10;
    if (!forever) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      slice = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(10, left.count())));
    }
    pollfd p{.fd = s.readFd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&p, 1, slice);
    if (ready < 0 && errno != EINTR)
      throw Error(std::string("Cannot wait for the atoms: ") + std::strerror(errno));
    if (ready > 0) {
      const ssize_t n = ::read(s.readFd, buffer.data(), buffer.size());
      if (n < 0 && errno != EINTR && errno != EAGAIN)
        throw Error(std::string("Cannot read the atoms: ") + std::strerror(errno));
      if (n == 0) {
        // A stop ends the file at a whole line; nothing is left over.
        s.pending.clear();
        s.finish();
        if (s.failure) throwAsLibraryError(s.failure);
        if (s.outcome.stopRequested && !s.haltedByReader)
          throw Stopped("The run was stopped before the search was complete: " +
                            std::to_string(s.lines) + " atoms read so far.",
                        s.lines);
        if (!s.outcome.complete && !s.outcome.stopRequested)
          throw Error("The search ended before it was complete.");
        return Read::End;
      }
      if (n > 0) {
        s.pending.append(buffer.data(), static_cast<std::size_t>(n));
        const std::size_t last = s.pending.rfind('\n');
        if (last != std::string::npos) {
          lines.assign(s.pending, 0, last + 1);
          s.pending.erase(0, last + 1);
          for (char c : lines) s.lines += c == '\n';
          return Read::Lines;
        }
      }
    }
    if (!forever && std::chrono::steady_clock::now() >= deadline) return Read::Waiting;
  }
}

bool visitAtoms(const AbelianGroup& group, const Request& request,
                const std::function<bool(std::string_view line)>& visit) {
  AtomStream stream(group, request);
  std::string chunk;
  while (stream.read(chunk) == AtomStream::Read::Lines) {
    const std::string_view text = chunk;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      if (!visit(text.substr(at, end - at))) {
        stream.stop();
        while (stream.read(chunk) != AtomStream::Read::End) {
        }
        return false;
      }
      at = end + 1;
    }
  }
  return true;
}

}  // namespace vandric
